#include "tebrin/Shell/InstanceStart.h"

#include "Platform/ApplicationLoop.h"
#include "Platform/XdgDirs.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Shell/AppInstance.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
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

}  // namespace

void QuitSignals::catchFromNow() {
    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// The target is set before the signal is read, and the handler does the opposite: a signal at any
// moment quits the loop at least once.
void QuitSignals::endLoop(ApplicationLoop* loop) {
    quitTarget.store(loop);
    if (loop && quitSignal.load() != 0) loop->quit();
}

std::string QuitSignals::received() {
    int signal = quitSignal.load();
    if (signal == 0) return "Quit";
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGINT) return "SIGINT";
    return "signal " + std::to_string(signal);
}

InstanceStart startServing(InstanceLock lock, std::filesystem::path home, std::vector<std::string> arguments) {
    // Every history write encodes the whole file into one buffer (about 4 MB with 10,000 rows).
    // Allocations that large come straight from the system and go back when freed: left to
    // malloc's moving threshold, the buffers of later writes stay in an arena for good.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QuitSignals::catchFromNow();
    InstanceStart start{std::move(lock), std::move(home), std::move(arguments), std::make_shared<HeldMainQueue>(),
                        std::make_shared<std::function<void(SocketServer::Command)>>(), {}, {}};
    // The socket's requests need only the history; its command words wait for the event loop.
    auto onCommand = [onCommand = start.onCommand](SocketServer::Command command) {
        if (*onCommand) (*onCommand)(command);
    };
    auto materialize = [images = start.imageStore.get_future().share()](
                           const std::vector<ContentID::Representation>& representations, const std::string& shortId) {
        return images.get()(representations, shortId);
    };
    start.served.history = std::make_shared<History>();
    start.served.controlSocket = makeControlSocket(*start.served.history, *start.mainQueue, onCommand, materialize);
    return start;
}

std::shared_ptr<SocketServer> makeControlSocket(History& history, MainQueue& mainQueue,
                                                std::function<void(SocketServer::Command)> onCommand,
                                                History::Materialize materialize) {
    auto server = std::make_shared<SocketServer>((Paths::resolvedHome().home / SocketServer::fileName).string(),
                                                 std::move(onCommand), mainQueue);
    server->onRequest = [&history, materialize = std::move(materialize)](const nlohmann::json& request) {
        return PinsCLI::handle(request, history, materialize);
    };
    server->start();
    return server;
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
