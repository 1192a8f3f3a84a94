// libvarnoli-core.so: the part of varnoli-app that loads none of the desktop's libraries. It
// becomes the running instance, reading the history and serving the control socket before it
// loads libvarnoli-desktop.so (Qt, X11 and the windows) from beside itself, and hands the commands
// that need the desktop to that program.
#include "TebrinMain/AppCore.h"

#include "tebrin/Control/ProgramEntry.h"
#include "tebrin/Dictation/Recognition/WhisperHelperServer.h"
#include "tebrin/Foundations/SocketIO.h"
#include "tebrin/Update/UpdateLogHook.h"

#include <dlfcn.h>
#include <malloc.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {
namespace {
namespace fs = std::filesystem;

// Beside this library, its other half: in the build tree and in <prefix>/lib/varnoli once
// installed. Never unloaded: the rest of the process runs in it.
const DesktopProgram* loadDesktop() {
    Dl_info core{};
    if (!::dladdr(reinterpret_cast<const void*>(&loadDesktop), &core) || !core.dli_fname) {
        SocketIO::printError("varnoli: cannot find the folder of libvarnoli-core.so, beside which the desktop program is");
        return nullptr;
    }
    const fs::path program = fs::path(core.dli_fname).parent_path() / "libvarnoli-desktop.so";
    void* module = ::dlopen(program.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!module) {
        SocketIO::printError("varnoli: cannot load the desktop program " + program.string() + ": " + ::dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<const DesktopProgram* (*)()>(::dlsym(module, desktopProgramSymbol));
    if (!entry) {
        SocketIO::printError("varnoli: " + program.string() + " is not this version's desktop program");
        return nullptr;
    }
    return entry();
}

}  // namespace

int varnoliAppMain(int argc, char** argv) {
    // Started by the running instance as its whisper helper, on the socket it handed over.
    if (argc == 2 && std::string_view(argv[1]) == WhisperHelperServer::argument) return WhisperHelperServer::serve(3);
    // One malloc arena for all threads. Malloc gives each busy thread its own, and each keeps what
    // its thread freed: some thirty threads that wait almost all the time held a megabyte that way
    // after a hundred copies, while sharing one costs a copy nothing measurable. Set before any
    // thread starts: malloc fixes the number of arenas when a second thread first allocates.
    ::mallopt(M_ARENA_MAX, 1);
    pointUpdateLogAtAppLog();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return varnoliClipboardMain(arguments, loadDesktop);
}

}  // namespace varnoli
