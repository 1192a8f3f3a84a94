#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace varnoli {
class TranscriberProcess;
}

namespace varnoli::Transcriber {

// The stop request of one dictation run, shared by the run and every blocking step it starts. Each
// step registers what cancelling must do to it (end a process, drop a request) and clears that when
// it ends; any thread may cancel. Once cancelled it stays cancelled.
class Cancellation {
public:
    // Registers the action, replacing an earlier one. False when the token was already cancelled:
    // nothing is stored and the caller must stop by itself.
    bool adopt(std::function<void()> cancelling) {
        std::lock_guard lock(mutex_);
        if (cancelled_) return false;
        action_ = std::move(cancelling);
        return true;
    }
    // The same with the action that sends the process SIGTERM.
    bool adopt(const std::shared_ptr<TranscriberProcess>& process);
    // Forgets the registered action, so that a later cancel does not touch a finished step.
    void clearAction() {
        std::lock_guard lock(mutex_);
        action_ = nullptr;
    }
    // Runs the registered action at most once, outside the lock, so that it may block or take other
    // locks.
    void cancel() {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            action = std::exchange(action_, nullptr);
        }
        if (action) action();
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> action_;
    bool cancelled_ = false;
};

}  // namespace varnoli::Transcriber
