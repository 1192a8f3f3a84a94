#pragma once
#include "Platform/MainQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace varnoli {

// A main queue that runs nothing until the test calls runPending() (on whatever thread the test
// treats as its main thread).
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;
    bool postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) override;
    // Held until advance() moves the queue's own clock past the delay.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
    // Moves the clock on: delayed work that is due joins the posted work, earliest first (run it
    // with runPending()).
    void advance(std::chrono::milliseconds by);
    // Runs the work posted so far (and what that work posts); returns how many jobs ran.
    int runPending();
    // Runs posted work as it arrives until `pred` holds or `timeout` passes; true when it held.
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    // The thread running this queue's work now: work that waits for the main queue from there runs
    // at once, as on the real main queue, instead of waiting for itself.
    std::atomic<std::thread::id> runner_{};
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    std::chrono::milliseconds now_{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> delayed_;
};

}  // namespace varnoli
