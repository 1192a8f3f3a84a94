/*
 * Reduces raw modifier flags to the three key facts the chord depends on, then steps the chord's
 * state machine with them. The result of keys goes into keysMoved with a time and a context, and
 * the returned step tells the caller what to carry out, since nothing is executed here. A press
 * gets its meaning when the chord forms, but that meaning takes effect only once fn is released.
 * All times must come from one clock, because state and lastStartedAt keep them between calls.
 */
#include "tebrin/Dictation/Keys/ModifierChord.h"

#include "tebrin/Dictation/Keys/KeyTiming.h"

namespace varnoli {
namespace {

constexpr uint64_t shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000, commandFlag = 0x100000,
                   fnFlag = 0x800000, leftSide = 0x2, rightSide = 0x4;

using Kind = ModifierChord::Action::Kind;
ModifierChord::Action act(Kind kind) { return ModifierChord::Action::of(kind); }

}  // namespace

bool operator==(const ModifierChord::State& a, const ModifierChord::State& b) {
    using K = ModifierChord::State::Kind;
    if (a.kind != b.kind) return false;
    // Only the fields that the kind uses count, so two armed states with the same releasedAt are
    // equal whatever their press says.
    switch (a.kind) {
    case K::armed: return a.releasedAt == b.releasedAt;
    case K::pending: return a.formedAt == b.formedAt && a.press == b.press;
    case K::holding: return a.formedAt == b.formedAt;
    case K::idle:
    case K::retargeted: return true;
    }
    return true;
}

ModifierChord::Keys ModifierChord::keys(uint64_t rawFlags, std::optional<int64_t> lastShiftKeyCode) {
    Keys keys;
    keys.globe = (rawFlags & fnFlag) != 0;
    const bool controlOptionCommand = (rawFlags & (controlFlag | optionFlag | commandFlag)) != 0;
    if (!(rawFlags & shiftFlag)) {
        keys.otherModifier = controlOptionCommand;
    } else if (rawFlags & (leftSide | rightSide)) {
        // The right Shift counts as a foreign modifier: with both Shifts down (side bits 0x6)
        // leftShift and otherModifier are both set, and keysMoved forms no chord.
        keys.leftShift = (rawFlags & leftSide) != 0;
        keys.otherModifier = controlOptionCommand || (rawFlags & rightSide) != 0;
    } else if (lastShiftKeyCode == 60) {
        keys.otherModifier = true;
    } else {
        // Without side bits the left Shift is assumed, also when no Shift key code has been seen
        // yet.
        keys.leftShift = true;
        keys.otherModifier = controlOptionCommand;
    }
    return keys;
}

ModifierChord::Step ModifierChord::keysMoved(Keys keys, double t, Context context) {
    using S = State::Kind;
    switch (state.kind) {
    case S::holding:
        if (keys.globe) return {true, {}};
        state = State::idle();
        return {true, {act(Kind::finishHold)}};
    case S::retargeted:
        if (keys.globe) return {false, {}};
        state = State::idle();
        return {false, {}};
    case S::pending: {
        const Press press = state.press;
        const bool startingPress = press == Press::first || press == Press::second;
        // Another modifier voids the press. Only a first or second press armed the timer, so a
        // stop or ignored press has nothing to cancel.
        if (keys.otherModifier) {
            state = State::idle();
            if (startingPress) return {false, {act(Kind::cancelTimer), act(Kind::cancelPrewarm)}};
            return {false, {}};
        }
        // Letting go of Shift alone changes nothing; the press lasts until fn is up.
        if (keys.globe) return {true, {}};
        switch (press) {
        case Press::first:
            // The release time, not the time the chord formed, opens the window for the second
            // press.
            state = State::armed(t);
            return {true, {act(Kind::cancelTimer), act(Kind::cancelPrewarm), act(Kind::awaitSecondPress)}};
        case Press::second:
            state = State::idle();
            lastStartedAt = t;
            return {true, {act(Kind::cancelTimer), act(Kind::startHandsFree)}};
        case Press::stop: state = State::idle(); return {true, {act(Kind::stopRecording)}};
        case Press::ignored: state = State::idle(); return {true, {act(Kind::ignoredPress)}};
        }
        return {true, {}};
    }
    case S::armed:
    case S::idle: break;
    }

    const bool armed = state.kind == S::armed;
    if (!(keys.globe && keys.leftShift)) {
        // While armed, a partial chord such as fn alone keeps the wait going; another modifier
        // ends it.
        if (keys.otherModifier && armed) state = State::idle();
        return {false, {}};
    }
    if (keys.otherModifier) {
        if (armed) state = State::idle();
        return {false, {}};
    }
    // The chord is formed.
    if (context.globeHoldEngaged) {
        // Staying in this state until fn is up keeps one long press from asking for a second
        // retarget.
        state = State::retargeted();
        return {true, {act(Kind::retarget)}};
    }
    // With a start at 10.0 s, a chord at 10.3 s while recording is ignored and one at 10.4 s
    // stops. When not recording, 10.5 s is still ignored, while 10.6 s goes on as an ordinary
    // press.
    if (lastStartedAt) {
        const double since = t - *lastStartedAt;
        if (context.isRecording) {
            state = State::pending(t, KeyTiming::below(since, recordingQuiet) ? Press::ignored : Press::stop);
            return {true, {}};
        }
        if (KeyTiming::below(since, idleQuiet)) {
            state = State::pending(t, Press::ignored);
            return {true, {}};
        }
    } else if (context.isRecording) {
        state = State::pending(t, Press::stop);
        return {true, {}};
    }
    // Must be worked out before state is overwritten, as it reads releasedAt. After a release at
    // 5.0 s, a chord at 5.35 s is the second press and one at 5.4 s is a new first press.
    const Press press =
        armed && KeyTiming::atMost(t - state.releasedAt, secondPressWindow) ? Press::second : Press::first;
    state = State::pending(t, press);
    return {true,
            {act(context.globeHoldPending ? Kind::takeOverFnHold : Kind::prewarm), Action::armTimer(holdSeconds)}};
}

}  // namespace varnoli
