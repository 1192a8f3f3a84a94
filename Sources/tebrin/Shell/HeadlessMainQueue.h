#pragma once
#include "Platform/MainQueue.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace varnoli {

// The main thread's loop of a running instance without a user interface: run() carries out the
// posted work on the calling thread until quit().
class HeadlessMainQueue final : public MainQueue {
public:
    HeadlessMainQueue();
    ~HeadlessMainQueue() override;
    HeadlessMainQueue(const HeadlessMainQueue&) = delete;
    HeadlessMainQueue& operator=(const HeadlessMainQueue&) = delete;

    void post(std::function<void()> work) override;
    bool postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) override;

    // Runs posted work as it arrives; returns once quit() was called and the work posted before
    // that has run.
    void run();
    // Safe from any thread and from a signal handler.
    void quit();

private:
    void wake();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    std::atomic<bool> quit_{false};
    int wakeFd_ = -1;
};

}  // namespace varnoli
