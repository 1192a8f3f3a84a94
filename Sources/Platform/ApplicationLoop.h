#pragma once
#include <chrono>
#include <memory>

namespace varnoli {

class MainQueue;

// The main thread's event loop of the running instance: the desktop's connection (clipboard,
// windows, timers) and the queue through which logic reaches the main thread.
class ApplicationLoop {
public:
    virtual ~ApplicationLoop() = default;
    virtual MainQueue& mainQueue() = 0;
    // Runs on the calling thread (the main thread) until quit(); returns the loop's exit code.
    virtual int run() = 0;
    // Ends run() soon; safe from any thread and from a signal handler.
    virtual void quit() = 0;
    // Delivers events, timers and posted work on the calling thread until `slice` has passed, for
    // a command that waits without handing the thread to run().
    virtual void runFor(std::chrono::milliseconds slice) = 0;
};

// Qt's widget application object; without a display (no DISPLAY and no WAYLAND_DISPLAY) it runs on the
// offscreen platform. One per process, made on the main thread.
std::unique_ptr<ApplicationLoop> makeApplicationLoop();

}  // namespace varnoli
