#pragma once
#include <functional>

namespace varnoli {

// Where the AT-SPI calls of the process run. libatspi keeps process-wide state that is not
// thread-safe, and it attaches the accessibility bus and every application's own bus to the default
// GLib main context, which the main loop dispatches: its handlers then run on the main thread. So
// every AT-SPI call runs on the main thread too (or, in a process without a main loop, under one
// lock), and callers on other threads wait for it for a bounded time only.
class AtspiThread {
public:
    static AtspiThread& shared();  // libatspi's state is the process's: so is this

    // Whether the accessibility bus answered. The first call connects, waiting a short fixed time
    // for the bus's address off the main thread and for the main loop to open it; a bus that did not
    // answer by then costs nothing more: later calls answer at once, with the bus once its late
    // answer came.
    bool connected();
    // Runs work where AT-SPI calls run and waits at most `seconds` for it: false when it has not
    // finished by then (it still runs, later, with what it captured).
    bool perform(std::function<void()> work, double seconds);
    // Runs work where AT-SPI calls run without waiting for it.
    void post(std::function<void()> work);

private:
    AtspiThread();
    struct State;
    State& state_;
};

}  // namespace varnoli
