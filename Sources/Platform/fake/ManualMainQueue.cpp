#include "Platform/fake/ManualMainQueue.h"

#include <memory>

namespace varnoli {

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

bool ManualMainQueue::postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) {
    return postAndWaitFor(*this, std::move(work), timeout);
}

int ManualMainQueue::runPending() {
    int count = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return count;
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
        ++count;
    }
}

bool ManualMainQueue::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (pred()) return true;
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return !work_.empty(); })) return pred();
    }
}

size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return work_.size();
}

}  // namespace varnoli
