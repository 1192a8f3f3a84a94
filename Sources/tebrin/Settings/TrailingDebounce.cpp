/*
 * Runs the last of a burst of actions through an injected wait, keeping the action and its cancel
 * function in shared state that the wait's callback holds weakly, so a late callback finds nothing
 * to run.
 */
#include "tebrin/Settings/TrailingDebounce.h"

namespace varnoli {

TrailingDebounce::TrailingDebounce(double delay, Wait wait) : delay_(delay), wait_(std::move(wait)) {}

TrailingDebounce::~TrailingDebounce() {
    if (state_->cancelPending) state_->cancelPending();
}

void TrailingDebounce::schedule(Action action) {
    if (state_->cancelPending) state_->cancelPending();
    state_->pending = std::move(action);
    std::weak_ptr<State> weak = state_;
    state_->cancelPending = wait_(
        [weak] {
            auto state = weak.lock();
            if (!state || !state->pending) return;
            Action run = std::move(state->pending);
            state->pending = nullptr;
            state->cancelPending = nullptr;
            run();
        },
        delay_);
}

bool TrailingDebounce::hasPending() const { return bool(state_->pending); }

void TrailingDebounce::cancel() {
    if (state_->cancelPending) state_->cancelPending();
    state_->cancelPending = nullptr;
    state_->pending = nullptr;
}

void TrailingDebounce::runNow() {
    // Taking the action out first keeps cancel from dropping it; clearing the state before the run
    // lets the action schedule another.
    Action run = std::move(state_->pending);
    cancel();
    if (run) run();
}

}  // namespace varnoli
