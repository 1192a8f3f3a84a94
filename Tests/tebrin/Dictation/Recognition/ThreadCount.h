#pragma once
#include <string>
#include <vector>

namespace varnoli::test {

// The thread count follows what other programs take of the processors at the moment of the run,
// which a test cannot hold still: it checks that the count is one the rule gives (1 to 4) and then
// reads it as "N".
inline bool isThreadCount(const std::string& text) { return text == "1" || text == "2" || text == "3" || text == "4"; }

// `argv` with a valid value after "-t" read as "N"; without one it stays as it is, and so differs.
inline std::vector<std::string> threadsAsN(std::vector<std::string> argv) {
    for (size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "-t" && isThreadCount(argv[i + 1])) argv[i + 1] = "N";
    return argv;
}

// The same for a logged command line that ends with "-t <count>".
inline std::string threadsAsN(std::string line) {
    const size_t at = line.rfind(" -t ");
    if (at != std::string::npos && isThreadCount(line.substr(at + 4))) line.replace(at + 4, std::string::npos, "N");
    return line;
}

}  // namespace varnoli::test
