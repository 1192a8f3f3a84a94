#pragma once
#include "Platform/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace varnoli {

// The main queue of a command that runs without the desktop: work posted from any thread runs
// only while the command's own thread turns the loop, in the short slices it waits in.
class CommandRunLoop final : public MainQueue {
public:
    using Clock = std::chrono::steady_clock;

    CommandRunLoop() : owner_(std::this_thread::get_id()) {}
    void post(std::function<void()> work) override;
    // On the command's own thread the work runs at once.
    bool postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Runs posted and due work as it comes until `slice` has passed.
    void runFor(std::chrono::milliseconds slice);

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    std::multimap<Clock::time_point, std::function<void()>> delayed_;
    std::thread::id owner_;
};

}  // namespace varnoli
