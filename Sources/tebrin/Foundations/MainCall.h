#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace varnoli {

// One hop of an API connection thread to the main thread. The waiter gives up only on work that
// has not started: work whose turn comes after that is skipped, and a waiter whose time runs out
// while the work runs waits for it, so "busy" never hides a change that was made.
template <class T>
class MainCall {
public:
    // Main thread: runs the work unless the waiter has given up on it.
    void run(const std::function<T()>& work) {
        {
            std::lock_guard guard(lock_);
            if (state_ == State::abandoned) return;
            state_ = State::running;
        }
        T result = work();
        std::lock_guard guard(lock_);
        value_ = std::move(result);
        state_ = State::done;
        changed_.notify_all();
    }

    // Calling thread: the work's result, or none when it had not started within the time-out.
    std::optional<T> wait(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, timeout, [this] { return state_ == State::done; });
        if (state_ == State::waiting) {
            state_ = State::abandoned;
            return std::nullopt;
        }
        changed_.wait(guard, [this] { return state_ == State::done; });
        return std::move(value_);
    }

private:
    enum class State { waiting, running, done, abandoned };
    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::waiting;
    std::optional<T> value_;
};

}  // namespace varnoli
