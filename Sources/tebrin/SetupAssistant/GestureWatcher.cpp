/*
 * Recognises a hold or a double tap from a stream of modifier changes. The constructor fixes which
 * flag means down and which ones spoil the gesture; handle then judges each change against the
 * stage and time left by earlier ones, so times must not run backwards. Success is reported on a
 * release, never on a press.
 */
#include "tebrin/SetupAssistant/GestureWatcher.h"

namespace varnoli {

using Kind = GestureWatcher::Stage::Kind;

namespace {
// Bounds are inclusive; times are sums of seconds, so they are compared a hair wide.
constexpr double gestureSlack = 1e-9;
}  // namespace

GestureWatcher::Flags GestureWatcher::flagsFor(uint64_t gestureFlag) {
    using M = GlobalKeyMonitor;
    const uint64_t all = M::shiftFlag | M::controlFlag | M::optionFlag | M::commandFlag | M::fnFlag;
    uint64_t own = M::controlFlag;
    // Control is the fallback: a flag not listed here is watched as control.
    for (uint64_t flag : {M::shiftFlag, M::optionFlag, M::commandFlag, M::fnFlag})
        if (gestureFlag == flag) own = flag;
    return {own, all & ~own};
}

GestureWatcher::GestureWatcher(int index, GlobalKeyMonitor::Gesture gesture)
    : index(index), gesture(std::move(gesture)) {
    // Reads the member, since the parameter has been moved from.
    const Flags flags = flagsFor(this->gesture.flag);
    ownFlag = flags.own;
    foreignFlags = flags.foreign;
}

bool GestureWatcher::handle(int64_t keyCode, uint64_t flags, double at) {
    if (!gesture.keyCodes.contains(keyCode) || (flags & foreignFlags)) {
        reset();
        return false;
    }
    const bool down = (flags & ownFlag) == ownFlag;
    const bool sameKey = stage.kind != Kind::idle && stage.keyCode == keyCode;
    const double since = at - stage.at;
    if (gesture.kind == GlobalKeyMonitor::Gesture::Kind::hold) {
        if (down) {
            stage = {Kind::firstDown, keyCode, at};
            return false;
        }
        // For fn, a press at 10.0 released at 10.2 counts, at 10.1 not.
        const double least = gesture.flag == GlobalKeyMonitor::fnFlag ? fnHold : keyHold;
        const bool held = stage.kind == Kind::firstDown && sameKey && since >= least - gestureSlack;
        reset();
        return held;
    }
    if (down) {
        // A press that comes too late starts a new double tap.
        if (stage.kind == Kind::armed && sameKey && since <= doubleTapWindow + gestureSlack) stage = {Kind::secondDown, keyCode, at};
        else stage = {Kind::firstDown, keyCode, at};
        return false;
    }
    if (stage.kind == Kind::firstDown && sameKey && since <= doubleTapWindow + gestureSlack) {
        stage = {Kind::armed, keyCode, at};
        return false;
    }
    // A repeated release leaves the time alone, so the window still runs from the first.
    if (stage.kind == Kind::armed && sameKey) return false;
    const bool completed = stage.kind == Kind::secondDown && sameKey && since <= doubleTapWindow + gestureSlack;
    reset();
    return completed;
}

}  // namespace varnoli
