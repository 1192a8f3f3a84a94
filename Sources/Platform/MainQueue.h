#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace varnoli {

// The main thread's run loop as logic code sees it. The application posts through the Qt event
// loop; tests use ManualMainQueue and run the posted work themselves.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    // Posts work and waits for it at most `timeout`. False when it had not finished by then
    // (it may still run later); callers answer "busy" in that case.
    virtual bool postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) = 0;
    // Runs work on the main thread once `delay` has passed; it cannot be cancelled.
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Whether the main thread has left its run loop for good: posted work no longer runs there.
    virtual bool closed() const { return false; }
};

// Posts `work` on `queue` and waits at most `timeout` for it to have run: the common part of the
// queues' postAndWait. Gives up at once when the queue is closed, or closes while it waits: the main
// thread then waits for the workers at quit, and a worker waiting for it would hold the quit up.
bool postAndWaitFor(MainQueue& queue, std::function<void()> work, std::chrono::milliseconds timeout);

// The Qt event loop of the thread that made the application object (linux/QtMainQueue.cpp).
// postAndWait called on that thread itself runs the work at once. None before that object exists.
std::unique_ptr<MainQueue> makeQtMainQueue();

}  // namespace varnoli
