#include "tebrin/Shell/HeldMainQueue.h"

namespace varnoli {

void HeldMainQueue::attach(MainQueue& queue) {
    std::lock_guard lock(mutex_);
    if (detached_) return;
    for (auto& send : held_) send(queue);
    held_.clear();
    target_ = &queue;
}

void HeldMainQueue::detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
    target_ = nullptr;
    held_.clear();
}

// The lock is held while posting, so that detach() never returns while a post still uses the
// queue it was attached to.
void HeldMainQueue::forward(std::function<void(MainQueue&)> send) {
    std::lock_guard lock(mutex_);
    if (target_) send(*target_);
    else if (!detached_) held_.push_back(std::move(send));
}

void HeldMainQueue::post(std::function<void()> work) {
    forward([work = std::move(work)](MainQueue& queue) mutable { queue.post(std::move(work)); });
}

bool HeldMainQueue::postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) {
    return postAndWaitFor(*this, std::move(work), timeout);
}

void HeldMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    forward([delay, work = std::move(work)](MainQueue& queue) mutable { queue.postAfter(delay, std::move(work)); });
}

}  // namespace varnoli
