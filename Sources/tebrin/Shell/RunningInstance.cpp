#include "tebrin/Shell/RunningInstance.h"

#include "Platform/ApplicationLoop.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/GlobalHotkeys.h"
#include "Platform/KeyEvents.h"
#include "Platform/Pasteboard.h"
#include "Platform/TextRecognizer.h"
#include "Platform/XdgDirs.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Shell/AppInstance.h"
#include "tebrin/Shell/ui/WindowLevels.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <future>
#include <malloc.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnoli {
namespace {

std::atomic<ApplicationLoop*> quitTarget{nullptr};
std::atomic<int> quitSignal{0};

extern "C" void onQuitSignal(int signal) {
    quitSignal.store(signal);
    if (auto* loop = quitTarget.load()) loop->quit();
}

// SIGTERM and SIGINT end the loop while it runs; a second one during shutdown ends the process.
class QuitSignals {
public:
    explicit QuitSignals(ApplicationLoop& loop) {
        quitTarget.store(&loop);
        struct sigaction action{};
        action.sa_handler = onQuitSignal;
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    ~QuitSignals() { quitTarget.store(nullptr); }
};

// Why the loop ended: the signal that ended it, or the Quit row of the status menu (no signal).
std::string signalName(int signal) {
    if (signal == 0) return "Quit";
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGINT) return "SIGINT";
    return "signal " + std::to_string(signal);
}

}  // namespace

RunningInstance::RunningInstance(InstanceLock lock, std::filesystem::path home)
    : lock_(std::move(lock)), home_(std::move(home)) {}

int RunningInstance::run(const std::vector<std::string>& arguments) {
    // Every history write encodes the whole file into one buffer (about 4 MB with 10,000 rows).
    // Allocations that large come straight from the system and go back when freed: left to
    // malloc's moving threshold, the buffers of later writes stay in an arena for good.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The history file is read while the desktop connection is made, and the control socket
    // serves it as soon as both are there: its requests need only the history, and its command
    // words wait on the main queue until the loop runs.
    auto loading = std::async(std::launch::async, [] { return std::make_shared<History>(); });
    auto loop = makeApplicationLoop();
    QuitSignals signals(*loop);
    std::shared_ptr<History> history = loading.get();
    auto commands = std::make_shared<std::function<void(SocketServer::Command)>>();
    auto control = AppDelegate::makeControlSocket(*history, loop->mainQueue(), [commands](SocketServer::Command command) {
        if (*commands) (*commands)(command);
    });

    auto pasteboard = makeSystemPasteboard();
    auto frontmost = makeSystemFrontmostApplication();
    WindowLevels::useFrontmost(*frontmost);
    auto recognizer = makeSystemTextRecognizer();
    OCR ocr(*recognizer);
    auto hotkeys = makeX11GlobalHotkeys(loop->mainQueue());
    auto keys = makeX11KeyEvents();

    AppDelegate::Services services;
    services.mainQueue = &loop->mainQueue();
    services.pasteboard = pasteboard.get();
    services.frontmost = frontmost.get();
    services.ocr = &ocr;
    services.hotkeys = hotkeys.get();
    services.keys = keys.get();
    services.terminate = [&loop] { loop->quit(); };
    services.arguments = arguments;
    services.history = std::move(history);
    services.controlSocket = std::move(control);
    AppDelegate delegate(std::move(services));
    *commands = delegate.socketCommandHandler();
    delegate.applicationDidFinishLaunching();

    loop->run();

    appLog().log(LogLevel::info, "quit: " + signalName(quitSignal.load()));
    delegate.applicationWillTerminate();
    return 0;
}

void waitForPredecessor() {
    auto text = xdg::environment(relaunchPredecessorVariable);
    if (!text) return;
    ::unsetenv(relaunchPredecessorVariable);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), pid);
    if (error != std::errc() || end != text->data() + text->size() || pid <= 0 || pid == ::getpid()) return;
    // Through syscall(): Debian 12's <sys/pidfd.h> lacks C linkage for C++.
    int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;  // already gone
    // A process id can be reused: wait only for a copy of this program of this user. The pidfd
    // keeps naming the process it was opened for.
    if (AppInstance::isCopyOfThisProgram(pid)) {
        appLog().log(LogLevel::info, "instance: waiting for the previous process " + std::to_string(pid) + " to end");
        pollfd ended{fd, POLLIN, 0};
        if (::poll(&ended, 1, int(predecessorWaitSeconds * 1000)) == 0)
            appLog().log(LogLevel::warn, "instance: process " + std::to_string(pid) + " did not end within " +
                                             std::to_string(int(predecessorWaitSeconds)) + " seconds");
    }
    ::close(fd);
}

}  // namespace varnoli
