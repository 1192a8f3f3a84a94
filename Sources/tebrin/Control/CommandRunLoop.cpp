/*
 * Keeps immediate work in posting order and delayed work sorted by due time, both guarded by one
 * mutex. Posting from any thread wakes the loop, and runFor on the owner's thread moves due work
 * behind the waiting work and runs it.
 */
#include "tebrin/Control/CommandRunLoop.h"

namespace varnoli {

void CommandRunLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

bool CommandRunLoop::postAndWait(std::function<void()> work, std::chrono::milliseconds timeout) {
    // Waiting here on the owner's thread would block the very thread that has to turn the loop.
    if (std::this_thread::get_id() == owner_) {
        work();
        return true;
    }
    return postAndWaitFor(*this, std::move(work), timeout);
}

void CommandRunLoop::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        delayed_.emplace(Clock::now() + delay, std::move(work));
    }
    posted_.notify_all();
}

void CommandRunLoop::runFor(std::chrono::milliseconds slice) {
    const Clock::time_point end = Clock::now() + slice;
    std::unique_lock lock(mutex_);
    while (true) {
        while (!delayed_.empty() && delayed_.begin()->first <= Clock::now()) {
            work_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
        if (!work_.empty()) {
            std::function<void()> next = std::move(work_.front());
            work_.pop_front();
            // Work runs unlocked, so it may post more work itself without deadlocking.
            lock.unlock();
            next();
            lock.lock();
            // Checked after each item, so work that keeps reposting itself cannot hold the slice
            // open; the rest stays queued for the next call.
            if (Clock::now() >= end) return;
            continue;
        }
        Clock::time_point wake = end;
        // With a 100 ms slice and work due in 30 ms, the wait ends at 30 ms.
        if (!delayed_.empty() && delayed_.begin()->first < wake) wake = delayed_.begin()->first;
        if (Clock::now() >= end) return;
        posted_.wait_until(lock, wake);
    }
}

}  // namespace varnoli
