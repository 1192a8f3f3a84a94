/*
 * Runs posted work only when a test calls runPending() or runUntil(), and moves its own clock only
 * in advance(). Delayed work passes to the ordinary queue once that clock reaches its time, and
 * still has to be run from there.
 */
#include "Platform/fake/ManualMainQueue.h"

#include <algorithm>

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
    // Work that is running here and waits for more work would wait for its own thread, so the
    // nested work runs at once, ahead of anything queued.
    if (runner_.load() == std::this_thread::get_id()) {
        work();
        return true;
    }
    return postAndWaitFor(*this, std::move(work), timeout);
}

void ManualMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    delayed_.emplace(now_ + delay, std::move(work));
}

void ManualMainQueue::advance(std::chrono::milliseconds by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        // Earliest first: with work due at 30 ms and at 10 ms, advancing from 0 to 50 ms queues
        // the 10 ms work before the other.
        while (!delayed_.empty() && delayed_.begin()->first <= now_) {
            work_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }
    posted_.notify_all();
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
        // The previous runner is put back afterwards, so work that itself calls runPending() is
        // still known as running on this thread when the inner call returns.
        const std::thread::id outer = runner_.exchange(std::this_thread::get_id());
        next();
        runner_.store(outer);
        ++count;
    }
}

bool ManualMainQueue::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        // Asked after the queue is drained and before the deadline is checked, so even a zero
        // timeout runs the pending work and looks once.
        if (pred()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Another thread may make `pred` hold without posting anything: look again soon.
        std::unique_lock lock(mutex_);
        posted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)), [&] { return !work_.empty(); });
    }
}

size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return work_.size();
}

}  // namespace varnoli
