// varnoli-app: the whole program, desktop included. Users run `varnoli`, which starts this one for
// the running instance and for the commands that open the data folder.
#include "tebrin/Update/UpdateLogHook.h"
#include "tebrin/Control/ProgramEntry.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    varnoli::pointUpdateLogAtAppLog();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return varnoli::varnoliClipboardMain(arguments);
}
