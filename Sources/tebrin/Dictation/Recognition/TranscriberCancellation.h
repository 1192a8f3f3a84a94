#pragma once
#include <functional>
#include <mutex>

namespace varnoli::Transcriber {

// The stop request shared by a dictation and the work it started; any thread may set or read it.
// The step in progress registers what a cancel must do (end a process, cancel a task) and clears
// it when it ends, so that a later cancel touches nothing that has finished.
class Cancellation {
public:
    // Registers the action, replacing an earlier one; false (and nothing stored) when the token
    // is already cancelled: the caller must then stop by itself.
    bool adopt(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        if (cancelled_) return false;
        action_ = std::move(action);
        return true;
    }
    void clearAction() {
        std::lock_guard lock(mutex_);
        action_ = nullptr;
    }
    // Cancels and runs the registered action once, outside the lock.
    void cancel() {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            action.swap(action_);
        }
        if (action) action();
    }
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    bool isCancelled() const { return cancelled(); }

private:
    mutable std::mutex mutex_;
    std::function<void()> action_;
    bool cancelled_ = false;
};

}  // namespace varnoli::Transcriber
