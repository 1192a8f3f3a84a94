/*
 * Lets one thread block for an answer that another supplies, with one mutex guarding both the
 * answer and the withdraw callback.
 */
#include "tebrin/API/RevealPromptGate.h"

#include "Platform/MainQueue.h"

namespace varnoli {

void RevealPromptGate::settle(RevealPrompt::Answer answer) {
    std::function<void()> withdraw;
    {
        std::lock_guard guard(lock_);
        if (settled_) return;
        settled_ = answer;
        withdraw = std::move(withdraw_);
        withdraw_ = nullptr;
    }
    if (answer == RevealPrompt::Answer::timedOut && withdraw) mainQueue_.post(std::move(withdraw));
    answered_.notify_all();
}

bool RevealPromptGate::attach(std::function<void()> withdraw) {
    std::lock_guard guard(lock_);
    if (settled_) return false;
    withdraw_ = std::move(withdraw);
    return true;
}

RevealPrompt::Answer RevealPromptGate::wait(std::chrono::milliseconds timeout) {
    {
        std::unique_lock guard(lock_);
        if (answered_.wait_for(guard, timeout, [&] { return settled_.has_value(); })) return *settled_;
    }
    // An answer can still arrive between the time-out and this call; settle() then changes nothing
    // and the stored answer is returned. The scope above has released the lock settle() takes.
    settle(RevealPrompt::Answer::timedOut);
    std::lock_guard guard(lock_);
    return settled_.value_or(RevealPrompt::Answer::timedOut);
}

}  // namespace varnoli
