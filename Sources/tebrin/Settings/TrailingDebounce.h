#pragma once
#include <functional>
#include <memory>

namespace varnoli {

// Runs only the last of a burst of actions, `delay` seconds after it was scheduled. The wait is
// injected: given an action and a delay it arranges for the action to run later (on the main
// thread) and returns a function that cancels it. A debounce destroyed before its wait fires runs
// nothing.
class TrailingDebounce {
public:
    using Action = std::function<void()>;
    using Cancel = std::function<void()>;
    using Wait = std::function<Cancel(Action action, double delaySeconds)>;

    TrailingDebounce(double delay, Wait wait);
    ~TrailingDebounce();
    TrailingDebounce(const TrailingDebounce&) = delete;
    TrailingDebounce& operator=(const TrailingDebounce&) = delete;

    void schedule(Action action);
    bool hasPending() const;
    // Drops the pending action.
    void cancel();
    // Runs the pending action now, if there is one, in place of its wait.
    void runNow();
    double delay() const { return delay_; }

private:
    struct State {
        Cancel cancelPending;
        Action pending;
    };
    double delay_;
    Wait wait_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace varnoli
