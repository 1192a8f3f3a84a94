#pragma once
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"

#include <cstdint>
#include <string_view>

namespace varnoli {

// One watched single-key gesture of the practice pages' key probe: a hold of the key, or a
// double tap. Fed the modifier changes with their times; answers when the gesture was completed.
class GestureWatcher {
public:
    struct Stage {
        enum class Kind { idle, firstDown, armed, secondDown };
        Kind kind = Kind::idle;
        int64_t keyCode = 0;
        double at = 0;  // seconds
        bool operator==(const Stage&) const = default;
    };
    // Presses and releases of a double tap follow each other within this many seconds; a hold of
    // fn lasts at least `fnHold`, of any other key `keyHold`.
    static constexpr double doubleTapWindow = 0.35, fnHold = 0.2, keyHold = 0.4;

    // The modifier flag that says the key is down, and the others that spoil the gesture.
    struct Flags {
        uint64_t own = 0, foreign = 0;
    };
    static Flags flagsFor(uint64_t gestureFlag);

    GestureWatcher(int index, GlobalKeyMonitor::Gesture gesture);

    int index;
    GlobalKeyMonitor::Gesture gesture;
    uint64_t ownFlag, foreignFlags;
    Stage stage;

    bool handle(int64_t keyCode, uint64_t flags, double at);
    void reset() { stage = {}; }
};

}  // namespace varnoli
