#include "tebrin/Shell/RunningInstance.h"

#include "AppInfra/Shell/LoginItem.h"
#include "Platform/ApplicationLoop.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/Pasteboard.h"
#include "Platform/TextRecognizer.h"
#include "Platform/XdgDirs.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/ui/RevealPromptWindow.h"
#include "tebrin/Control/SocketServer.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/LaunchReport.h"
#include "tebrin/Shell/AppInstance.h"
#include "tebrin/Shell/AppVersion.h"
#include "tebrin/Shell/StatusItemController.h"
#include "tebrin/Shell/ui/AboutWindowController.h"
#include "tebrin/Shell/ui/StatusItemView.h"
#include "tebrin/Shell/ui/WindowLevels.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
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
    auto loop = makeApplicationLoop();
    MainQueue& mainQueue = loop->mainQueue();
    QuitSignals signals(*loop);

    if (auto* store = Config::resolvedDefaults().store) LoginItem::applySuiteLoginItemChoice(arguments, *store);
    DebugLog::logLaunch(AppVersion::current().text, Config::current());

    History history;
    auto pasteboard = makeSystemPasteboard();
    auto frontmost = makeSystemFrontmostApplication();
    WindowLevels::useFrontmost(*frontmost);
    auto recognizer = makeSystemTextRecognizer();
    OCR ocr(*recognizer);
    PasteboardWatcher watcher(history, *pasteboard, {*frontmost, mainQueue, ocr, nullptr, {}});
    watcher.start();

    // A reveal of a masked row, or a copy of one, waits on its connection thread for the user's
    // answer in the consent panel.
    RevealPromptWindow revealPrompt(mainQueue);
    // Always served: the health check answers while the API is switched off, and each request
    // reads the setting afresh.
    APIServer::Options apiOptions;
    apiOptions.path = (home_ / "api.sock").string();
    apiOptions.history = &history;
    apiOptions.mainQueue = &mainQueue;
    apiOptions.pasteboard = pasteboard.get();
    apiOptions.revealPrompt = &revealPrompt;
    auto api = std::make_shared<APIServer>(std::move(apiOptions));
    api->start();

    SocketServer server((home_ / SocketServer::fileName).string(), [](SocketServer::Command command) {
        // No window to open yet: the word is only recorded.
        appLog().log(LogLevel::info, "socket: " + std::string(rawValue(command)));
    }, mainQueue);
    server.onRequest = [&history](const nlohmann::json& request) { return PinsCLI::handle(request, history); };
    server.start();
    // Pin sync runs only while a sync folder is set; without one, start() does nothing.
    PinSync::Options pinSyncOptions;
    pinSyncOptions.mainQueue = &mainQueue;
    PinSync pinSync(history, pinSyncOptions);
    pinSync.start();

    // The status item, when the desktop has a tray to hold it.
    StatusItemController statusItem(scheduleOnMainThreadAfter);
    AboutWindowController about;
    statusItem.onQuit = [&loop] { loop->quit(); };
    statusItem.onOpenAbout = [&about] { about.show(); };
    std::unique_ptr<StatusItemView> statusItemView;
    if (StatusItemView::trayAvailable())
        statusItemView = std::make_unique<StatusItemView>(statusItem);
    else
        appLog().log(LogLevel::info, "statusItem: no system tray available, the status item is not shown");

    loop->run();

    appLog().log(LogLevel::info, "quit: " + signalName(quitSignal.load()));
    server.stop();
    api->stop();
    revealPrompt.stop();  // a question still open would hold its connection
    api->closeConnections();  // no request handler may outlive the history
    watcher.waitForBackgroundWork();
    appLog().flush();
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
