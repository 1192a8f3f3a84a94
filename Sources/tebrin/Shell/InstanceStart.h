#pragma once
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/History/History.h"
#include "tebrin/Shell/HeldMainQueue.h"
#include "tebrin/Foundations/InstanceLock.h"
#include "tebrin/Foundations/MainThreadWatchdog.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace varnoli {

class ApplicationLoop;

// The history and the control socket that serves it.
struct ServedHistory {
    std::shared_ptr<History> history;
    std::shared_ptr<SocketServer> controlSocket;
};

// The running instance starts in two phases. The first loads none of the desktop's libraries: it
// takes the data folder's lock, reads the history and serves it on the control socket, and then
// loads the desktop program. (Not side by side: while a library loads, the process cannot make
// the threads that reading and serving need.) The second, the desktop program, makes the event
// loop and attaches it to `mainQueue`, sets `onCommand` and `imageStore`, and takes the history
// and its socket from `served`.
struct InstanceStart {
    InstanceLock lock;
    std::filesystem::path home;
    std::vector<std::string> arguments;
    std::shared_ptr<HeldMainQueue> mainQueue;
    std::shared_ptr<std::function<void(SocketServer::Command)>> onCommand;
    // How the socket's pin imports store images: with the desktop's image codec, so an import
    // with images waits until the desktop hands it over.
    std::promise<History::Materialize> imageStore;
    ServedHistory served;
};

// The first phase: reads the history of `home` and serves it.
InstanceStart startServing(InstanceLock lock, std::filesystem::path home, std::vector<std::string> arguments);

// The control socket at the data folder, serving `history`'s requests from the moment it returns
// (imported images stored by `materialize`); its commands go to `onCommand` on the main queue.
std::shared_ptr<SocketServer> makeControlSocket(History& history, MainQueue& mainQueue,
                                                std::function<void(SocketServer::Command)> onCommand,
                                                History::Materialize materialize);

// SIGTERM and SIGINT end the running instance from the moment it serves: one that comes before its
// event loop is given is kept, and that loop quits as soon as it is. A second one during shutdown
// ends the process.
namespace QuitSignals {
void catchFromNow();
// The loop they end; null once it is gone.
void endLoop(ApplicationLoop* loop);
// Why the loop ended: "SIGTERM", "SIGINT", or "Quit" (the status menu's quit row) when no signal came.
std::string received();
}  // namespace QuitSignals

inline constexpr double predecessorWaitSeconds = 30;

// Waits, for at most predecessorWaitSeconds, until the copy of this program named by
// VARNOLI_RELAUNCH_PID has ended; returns at once when the variable names nothing of ours. The
// variable is removed so that later children do not inherit it.
void waitForPredecessor();

}  // namespace varnoli
