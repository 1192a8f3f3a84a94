#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace varnoli {

// The 🌐⇧ chord: the fn key (Right Ctrl here) and the left Shift pressed together. Held, it
// records while held; pressed twice, it records hands-free until one press of fn; pressed while
// listening, it stops. A pure state machine: it is fed the keys that are down, the time and a
// small context, and answers whether it consumed the event and what is to be done.
struct ModifierChord {
    enum class Press { first, second, stop, ignored };

    struct State {
        enum class Kind { armed, pending, holding, idle, retargeted };
        Kind kind = Kind::idle;
        double releasedAt = 0;  // armed: when the first press was let go
        double formedAt = 0;    // pending, holding: when the chord was formed
        Press press = Press::first;  // pending: what the press means

        static State armed(double releasedAt) { return {Kind::armed, releasedAt, 0, Press::first}; }
        static State pending(double formedAt, Press press) { return {Kind::pending, 0, formedAt, press}; }
        static State holding(double formedAt) { return {Kind::holding, 0, formedAt, Press::first}; }
        static State idle() { return {}; }
        static State retargeted() { return {Kind::retargeted, 0, 0, Press::first}; }
        friend bool operator==(const State& a, const State& b);
    };

    struct Action {
        enum class Kind {
            armTimer,  // carries seconds
            prewarm,
            cancelPrewarm,
            takeOverFnHold,
            cancelTimer,
            startHold,
            awaitSecondPress,
            startHandsFree,
            finishHold,
            cancelHold,
            stopRecording,
            ignoredPress,
            retarget,
        };
        Kind kind = Kind::prewarm;
        double seconds = 0;  // armTimer only

        static Action armTimer(double seconds) { return {Kind::armTimer, seconds}; }
        static Action of(Kind kind) { return {kind, 0}; }
        friend bool operator==(const Action& a, const Action& b) {
            return a.kind == b.kind && (a.kind != Kind::armTimer || a.seconds == b.seconds);
        }
    };

    // The keys down: fn; the left Shift; Control, Option, Command or the right Shift.
    struct Keys {
        bool globe = false;
        bool leftShift = false;
        bool otherModifier = false;
        bool operator==(const Keys&) const = default;
    };

    struct Context {
        bool isRecording = false;
        bool globeHoldEngaged = false;  // the hold detector is holding the fn key
        bool globeHoldPending = false;  // it is pending on the fn key
    };

    struct Step {
        bool consumed = false;
        std::vector<Action> actions;
        bool operator==(const Step&) const = default;
    };

    static constexpr double holdSeconds = 0.2;          // the armTimer value
    static constexpr double secondPressWindow = 0.35;   // from the first release to the second press
    static constexpr double recordingQuiet = 0.4;       // a press while recording this soon after a start is ignored
    static constexpr double idleQuiet = 0.6;            // the same while not recording

    State state;
    std::optional<double> lastStartedAt;  // when a hands-free chord recording was started

    // The keys from an event's flags (with the side bits of Shift, 0x2 left and 0x4 right) and
    // the Shift key code seen last (56 left, 60 right), for keyboards that report no side.
    static Keys keys(uint64_t rawFlags, std::optional<int64_t> lastShiftKeyCode);
    // One step of the machine at time t.
    Step keysMoved(Keys keys, double t, Context context);

    bool operator==(const ModifierChord&) const = default;
};

}  // namespace varnoli
