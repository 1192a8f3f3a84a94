// varnoli: the command a user runs. The commands that only print or talk to the running instance run
// here, without the desktop's libraries; every other start becomes the whole program, varnoli-app,
// with the same arguments and environment.
#include "TebrinAPI/Control/LaunchArguments.h"
#include "tebrin/Update/UpdateLogHook.h"
#include "tebrin/Control/ClientEntry.h"
#include "tebrin/Foundations/SocketIO.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Beside this executable in the build tree; in <prefix>/lib/varnoli once installed.
fs::path wholeProgram() {
    std::error_code error;
    fs::path own = fs::read_symlink("/proc/self/exe", error);
    if (error) return VARNOLI_APP_INSTALLED;
    fs::path beside = own.parent_path() / "varnoli-app";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return own.parent_path() / VARNOLI_APP_FROM_BINDIR;
}

}  // namespace

int main(int argc, char** argv) {
    varnoli::pointUpdateLogAtAppLog();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    if (auto done = varnoli::runWithoutDesktop(varnoli::LaunchArguments::parse(arguments))) return *done;
    const fs::path program = wholeProgram();
    ::execv(program.c_str(), argv);
    varnoli::SocketIO::printError("varnoli: cannot start " + program.string() + ": " + std::strerror(errno));
    return 1;
}
