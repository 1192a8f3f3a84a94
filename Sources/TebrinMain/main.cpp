/*
 * Hands the command line, without the program's own name, to varnoliClipboardMain, whose result
 * becomes the exit status.
 */
#include "tebrin/Control/ProgramEntry.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return varnoli::varnoliClipboardMain(arguments);
}
