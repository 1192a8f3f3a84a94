#pragma once
#include "Platform/MainQueue.h"

#include <mutex>
#include <vector>

namespace varnoli {

// The main queue of a running instance whose event loop does not exist yet: its control socket
// serves while the desktop is still starting, and the work it posts for the main thread (its
// command words) waits here. attach() sends that work, and everything posted later, to the loop's
// queue in the order it was posted; after detach() (the loop is gone) posts are dropped.
class HeldMainQueue final : public MainQueue {
public:
    void attach(MainQueue& queue);
    void detach();

    void post(std::function<void()> work) override;
    bool postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    // Hands `send` the attached queue now, or keeps it for attach().
    void forward(std::function<void(MainQueue&)> send);

    std::mutex mutex_;
    MainQueue* target_ = nullptr;
    bool detached_ = false;
    std::vector<std::function<void(MainQueue&)>> held_;
};

}  // namespace varnoli
