#pragma once
#include <functional>
#include <memory>

namespace varnoli {

// Waits on a display connection of its own for the window manager to name another active window
// (the root window's _NET_ACTIVE_WINDOW changing) and calls `onChange` on its own thread each time.
class X11ActivationWatcher {
public:
    // None when there is no display to watch.
    static std::unique_ptr<X11ActivationWatcher> start(std::function<void()> onChange);
    ~X11ActivationWatcher();
    X11ActivationWatcher(const X11ActivationWatcher&) = delete;
    X11ActivationWatcher& operator=(const X11ActivationWatcher&) = delete;

    // Ends the thread; no call of `onChange` runs after it returns. Harmless when repeated; not to
    // be called from `onChange` itself.
    void stop();

    struct State;
    explicit X11ActivationWatcher(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

}  // namespace varnoli
