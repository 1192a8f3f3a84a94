#include "AppInfra/Foundations/InfraLog.h"
#include "tebrin/Foundations/Logger.h"

#include <cstdio>
#include <cstring>

// The program entry. The full launch-argument parsing arrives with the command line; until then
// only --version and --help answer.
int main(int argc, char** argv) {
    using namespace varnoli;
    // Infrastructure failures (for example the launch-at-login item) belong in the application log.
    InfraLog::setError([](const std::string& message) { appLog().log(LogLevel::error, message); });

    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("varnoli 0.1.0");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: varnoli [--version] [--help]");
        return 0;
    }
    std::fputs("varnoli: the running instance is not available yet\n", stderr);
    return 1;
}
