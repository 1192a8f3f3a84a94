// The chord machine on its own, and as the key monitor runs it on flags-change
// records with a fake clock.
#include "KeyMonitorTimeline.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::KeyMonitorTimeline;
using Action = ModifierChord::Action;
using AK = ModifierChord::Action::Kind;
using State = ModifierChord::State;
using Press = ModifierChord::Press;
// In the monitor tests below, key code 63 goes with the fn flag, 56 with the left Shift and 60
// with the right one.
constexpr uint64_t fn = KeyMonitorTimeline::fn, leftShift = KeyMonitorTimeline::leftShift,
                   rightShift = KeyMonitorTimeline::rightShift, command = KeyMonitorTimeline::command;

// Matches a part of a line, so whatever the log puts before or after the message does not matter.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

Action act(AK kind) { return Action::of(kind); }
// The parameter leftShift hides the flag constant of the same name in here. The values go into
// Keys in the order globe, left Shift, other.
ModifierChord::Keys keys(bool globe, bool leftShift, bool other = false) { return {globe, leftShift, other}; }

// ---- The machine ----

TEST(ModifierChordMachine, KeysComeFromTheFlagsAndTheLastShift) {
    using Keys = ModifierChord::Keys;
    // The chord is the globe key plus the left Shift and nothing else, which reads {true, true,
    // false}. Whatever sets the third value spoils it.
    EXPECT_EQ(ModifierChord::keys(fn | leftShift, std::nullopt), (Keys{true, true, false}));
    EXPECT_EQ(ModifierChord::keys(fn | rightShift, std::nullopt), (Keys{true, false, true}));
    // The right Shift counts as another modifier even next to the left one, so both Shifts
    // together are no chord.
    EXPECT_EQ(ModifierChord::keys(fn | leftShift | rightShift, std::nullopt), (Keys{true, true, true}));
    EXPECT_EQ(ModifierChord::keys(fn | leftShift | command, std::nullopt), (Keys{true, true, true}));
    EXPECT_EQ(ModifierChord::keys(fn | KeyMonitorTimeline::control, std::nullopt), (Keys{true, false, true}));
    // A keyboard that reports no side: the Shift key seen last decides.
    EXPECT_EQ(ModifierChord::keys(fn | 0x20000, 60), (Keys{true, false, true}));
    EXPECT_EQ(ModifierChord::keys(fn | 0x20000, 56), (Keys{true, true, false}));
    // With no side bits and no Shift seen yet, the left one is assumed, so the chord still works
    // on such a keyboard from the first press.
    EXPECT_EQ(ModifierChord::keys(fn | 0x20000, std::nullopt), (Keys{true, true, false}));
    EXPECT_EQ(ModifierChord::keys(0x20000 | 0x80000, 56), (Keys{false, true, true}));
}

// The machine has no clock and no timer. The time comes in with each call, and what is to be done
// goes back as a list of actions in the step, so the test plays both clock and timer.
TEST(ModifierChordMachine, AHeldChordStartsAHoldAndLettingGoOfFnFinishesIt) {
    ModifierChord chord;
    // fn alone is not yet a chord: the first value of the step stays false and nothing is asked
    // for.
    EXPECT_EQ(chord.keysMoved(keys(true, false), 0, {}), (ModifierChord::Step{false, {}}));
    // The complete chord may become a hold or a short press. It prewarms at once and asks for a
    // 0.2 s timer, and the state stays pending until the timer or a release decides.
    EXPECT_EQ(chord.keysMoved(keys(true, true), 0, {}),
              (ModifierChord::Step{true, {act(AK::prewarm), Action::armTimer(0.2)}}));
    EXPECT_EQ(chord.state, State::pending(0, Press::first));
    chord.state = State::holding(0);  // the timer fired
    // Once holding, the left Shift is no longer needed. The step still claims the change but asks
    // for nothing, and only the release of fn at 0.5 finishes the hold.
    EXPECT_EQ(chord.keysMoved(keys(true, false), 0.3, {}), (ModifierChord::Step{true, {}}));
    EXPECT_EQ(chord.keysMoved(keys(false, false), 0.5, {}), (ModifierChord::Step{true, {act(AK::finishHold)}}));
    EXPECT_EQ(chord.state, State::idle());
}

// A press released before the 0.2 s timer is a short one. The first arms the machine for 0.35 s,
// counted from its release and not from its press, and a second within that time starts
// hands-free.
TEST(ModifierChordMachine, TwoPressesWithinTheWindowStartHandsFreeAndALaterOneStartsOver) {
    ModifierChord chord;
    chord.keysMoved(keys(true, true), 0, {});
    // Released at 0.1, before the timer would fire at 0.2, so both the timer and the prewarm are
    // called off. Shift may stay down, since fn alone ends the press.
    EXPECT_EQ(chord.keysMoved(keys(false, true), 0.1, {}),
              (ModifierChord::Step{true, {act(AK::cancelTimer), act(AK::cancelPrewarm), act(AK::awaitSecondPress)}}));
    EXPECT_EQ(chord.state, State::armed(0.1));
    // 0.45 - 0.1 is the whole window, and its end still counts as inside.
    chord.keysMoved(keys(true, true), 0.45, {});  // exactly 0.35 after the release
    EXPECT_EQ(chord.state, State::pending(0.45, Press::second));
    // Hands-free starts on the second release, not on the second press. No cancelPrewarm comes
    // this time, because the recording goes ahead.
    EXPECT_EQ(chord.keysMoved(keys(false, true), 0.5, {}),
              (ModifierChord::Step{true, {act(AK::cancelTimer), act(AK::startHandsFree)}}));
    // The time of the start is kept, as the presses that follow are judged by their distance from
    // it.
    EXPECT_EQ(chord.lastStartedAt, 0.5);

    ModifierChord late;
    late.keysMoved(keys(true, true), 0, {});
    late.keysMoved(keys(false, true), 0.1, {});
    late.keysMoved(keys(true, true), 0.46, {});  // 0.36 after the release
    EXPECT_EQ(late.state, State::pending(0.46, Press::first));
}

// What a press means is settled when the chord goes down and kept in the pending state; the
// release then carries it out.
TEST(ModifierChordMachine, WhileRecordingTheChordStopsOrIsIgnoredRightAfterAHandsFreeStart) {
    ModifierChord chord;
    chord.lastStartedAt = 10;
    // The context holds, in this order, whether a recording runs, whether an fn hold is engaged
    // and whether one is pending.
    ModifierChord::Context recording{true, false, false};
    // 10.2 is 0.2 s after the start, too soon to mean a stop. The step claims the keys but arms no
    // timer, so holding them longer does not start a hold either.
    EXPECT_EQ(chord.keysMoved(keys(true, true), 10.2, recording), (ModifierChord::Step{true, {}}));
    EXPECT_EQ(chord.state, State::pending(10.2, Press::ignored));
    EXPECT_EQ(chord.keysMoved(keys(false, false), 10.3, recording), (ModifierChord::Step{true, {act(AK::ignoredPress)}}));
    // 0.5 s after the start a recording can be stopped, although the same distance without a
    // recording would still be ignored, as the 10.55 press below shows.
    chord.keysMoved(keys(true, true), 10.5, recording);
    EXPECT_EQ(chord.state, State::pending(10.5, Press::stop));
    EXPECT_EQ(chord.keysMoved(keys(false, true), 10.6, recording), (ModifierChord::Step{true, {act(AK::stopRecording)}}));
    // Not recording, within 0.6 s of the start: ignored; after it, a new press.
    chord.keysMoved(keys(true, true), 10.55, {});
    // The time goes back from 10.6 to 10.55 here, which works because the press is measured
    // against lastStartedAt, still 10.
    EXPECT_EQ(chord.state, State::pending(10.55, Press::ignored));
    chord.keysMoved(keys(false, false), 10.58, {});
    chord.keysMoved(keys(true, true), 10.6, {});
    EXPECT_EQ(chord.state, State::pending(10.6, Press::first));
    // Recording without a chord start: a stop.
    ModifierChord fresh;
    fresh.keysMoved(keys(true, true), 1, recording);
    EXPECT_EQ(fresh.state, State::pending(1, Press::stop));
}

// Covers the ways a chord gives way: to a third modifier, to an fn hold that has not engaged yet,
// and to one that has.
TEST(ModifierChordMachine, AnotherModifierEndsAPendingChordAndTheFnHoldIsTakenOverOrRetargeted) {
    ModifierChord chord;
    chord.keysMoved(keys(true, true), 0, {});
    // The first value of the step is false, so the change is not claimed for the chord and stays
    // an ordinary shortcut.
    EXPECT_EQ(chord.keysMoved(keys(true, true, true), 0.1, {}),
              (ModifierChord::Step{false, {act(AK::cancelTimer), act(AK::cancelPrewarm)}}));
    EXPECT_EQ(chord.state, State::idle());
    // The same keys reported again must not cancel a second time.
    EXPECT_EQ(chord.keysMoved(keys(true, true, true), 0.2, {}), (ModifierChord::Step{false, {}}));

    ModifierChord pendingHold;
    // A pending fn hold is taken over instead of prewarming anew, and the chord's own 0.2 s timer
    // starts from this moment.
    EXPECT_EQ(pendingHold.keysMoved(keys(true, true), 0, {false, false, true}),
              (ModifierChord::Step{true, {act(AK::takeOverFnHold), Action::armTimer(0.2)}}));
    ModifierChord engagedHold;
    // An engaged fn hold already records, so the chord changes its target and arms no timer.
    EXPECT_EQ(engagedHold.keysMoved(keys(true, true), 0, {true, true, false}),
              (ModifierChord::Step{true, {act(AK::retarget)}}));
    EXPECT_EQ(engagedHold.keysMoved(keys(true, false), 0.1, {}), (ModifierChord::Step{false, {}}));
    EXPECT_EQ(engagedHold.state, State::retargeted());
    // The release of fn gives no finishHold here. The fn hold is still the one that ends the
    // recording, and the machine just returns to idle.
    EXPECT_EQ(engagedHold.keysMoved(keys(false, false), 0.2, {}), (ModifierChord::Step{false, {}}));
    EXPECT_EQ(engagedHold.state, State::idle());

    // An armed chord ends when another modifier comes.
    ModifierChord armed;
    // The state is set by hand to skip the first press and its release.
    armed.state = State::armed(1);
    armed.keysMoved(keys(false, false, true), 1.1, {});
    EXPECT_EQ(armed.state, State::idle());
}

// ---- In the key monitor ----

struct ChordLine {
    // The monitor under test with its fake clock; time passes when a test sends a record or calls
    // advanceTo.
    KeyMonitorTimeline line;
    std::vector<std::string> performed;

    // The chord callback captures this, so a ChordLine has to stay where it was built and cannot
    // be copied or moved with its callback intact.
    explicit ChordLine(std::vector<GlobalKeyMonitor::BoundGesture> gestures = {}) {
        line.monitor().setGestures(std::move(gestures));
        line.monitor().setChord(GlobalKeyMonitor::BoundChord{[this](Action action) {
            // An entry reads like startHold@200, the action and the time in milliseconds. Rounding
            // matters, since a clock value a hair under 350 would be cut to 349 by the plain
            // conversion to int.
            performed.push_back(name(action.kind) + "@" + std::to_string(int(std::lround(line.now() * 1000))));
        }});
    }
    // armTimer, cancelTimer, takeOverFnHold and ignoredPress have names too, although no test here
    // expects them in the list: should the monitor pass one on to the callback, the comparison
    // fails and shows which.
    static std::string name(AK kind) {
        switch (kind) {
        case AK::armTimer: return "armTimer";
        case AK::prewarm: return "prewarm";
        case AK::cancelPrewarm: return "cancelPrewarm";
        case AK::takeOverFnHold: return "takeOverFnHold";
        case AK::cancelTimer: return "cancelTimer";
        case AK::startHold: return "startHold";
        case AK::awaitSecondPress: return "awaitSecondPress";
        case AK::startHandsFree: return "startHandsFree";
        case AK::finishHold: return "finishHold";
        case AK::cancelHold: return "cancelHold";
        case AK::stopRecording: return "stopRecording";
        case AK::ignoredPress: return "ignoredPress";
        case AK::retarget: return "retarget";
        }
        return "?";
    }
    // Empties the list as it returns it, so each check sees just the calls made since the one
    // before.
    std::vector<std::string> take() { return std::exchange(performed, {}); }
};
using Calls = std::vector<std::string>;

TEST(ChordInTheMonitor, HeldItRecordsWhileHeldAndFinishesWhenFnIsLetGo) {
    test::SettingsTestDomain domain;
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    // Sends fn and Shift at the same time but as two records, as the keyboard reports one key per
    // change.
    line.flags(0, 63, fn);
    EXPECT_TRUE(line.flags(0, 56, fn | leftShift) == false);  // flags changes are never swallowed
    EXPECT_EQ(chord.take(), Calls{"prewarm@0"});
    // The timer runs at its due time inside this jump, which is why the start is stamped 200 and
    // not 300.
    line.advanceTo(0.3);
    EXPECT_EQ(chord.take(), Calls{"startHold@200"});
    line.flags(0.4, 56, fn);  // letting go of Shift first changes nothing
    EXPECT_TRUE(chord.take().empty());
    line.flags(0.5, 63, 0);
    EXPECT_EQ(chord.take(), Calls{"finishHold@500"});
    auto info = domain.newMessages("INFO");
    // The log calls the fn key Right Ctrl, the name under which the trigger labels show it too.
    EXPECT_TRUE(contains(info, "key monitor: Right Ctrl+Shift held — recording while held"));
    EXPECT_TRUE(contains(info, "key monitor: Right Ctrl+Shift let go — finishing"));
    // The finish counts as the last firing, given on the monitor's own clock, which starts at
    // origin and not at zero.
    EXPECT_DOUBLE_EQ(line.monitor().lastFireTime(), KeyMonitorTimeline::origin + 0.5);
}

TEST(ChordInTheMonitor, PressedTwiceItRecordsHandsFreeUntilOnePressOfFn) {
    test::SettingsTestDomain domain;
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    line.flags(0, 56, fn | leftShift);
    // The left Shift stays down through both presses, and fn alone makes the chord come and go.
    // The second press at 0.3 is 0.2 s after this release, well inside the window.
    line.flags(0.1, 63, leftShift);
    line.flags(0.3, 63, fn | leftShift);
    line.flags(0.35, 63, leftShift);
    line.flags(0.4, 56, 0);
    EXPECT_EQ(chord.take(), (Calls{"prewarm@0", "cancelPrewarm@100", "prewarm@300", "startHandsFree@350"}));
    EXPECT_TRUE(contains(domain.newMessages("INFO"),
                         "key monitor: Right Ctrl+Shift pressed once — a second press within 350 ms listens hands-free"));
    // A hands-free recording has no key held down that could end it, so the monitor keeps a
    // stopper that lets a single press of fn do so.
    EXPECT_TRUE(line.monitor().hasStopper());
    // The timers armed at 0 and 0.3 would have fired at 0.2 and 0.5; running on to 1 shows that
    // neither did.
    line.advanceTo(1);
    EXPECT_TRUE(chord.take().empty());  // the timers were cancelled

    // The owner reports the recording; one clean press of fn stops it.
    line.monitor().setRecording(true);
    line.flags(1.0, 63, fn);
    // The stop comes on the release at 1.05, when it is known that no other key joined the press.
    line.flags(1.05, 63, 0);
    EXPECT_EQ(chord.take(), Calls{"stopRecording@1050"});
    EXPECT_FALSE(line.monitor().hasStopper());
}

TEST(ChordInTheMonitor, ASecondPressAfterTheWindowIsANewFirstPress) {
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    line.flags(0, 56, fn | leftShift);
    line.flags(0.1, 63, leftShift);
    line.flags(0.46, 63, fn | leftShift);
    EXPECT_EQ(line.monitor().chordState().state.kind, State::Kind::pending);
    EXPECT_EQ(line.monitor().chordState().state.press, Press::first);
    // The new first press is held this time, so its own timer starts a recording at 0.46 + 0.2 =
    // 0.66.
    line.advanceTo(0.7);
    EXPECT_EQ(chord.take(), (Calls{"prewarm@0", "cancelPrewarm@100", "prewarm@460", "startHold@660"}));
}

TEST(ChordInTheMonitor, TheRightShiftOrAnotherModifierIsNoChord) {
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    // The side bit of the right Shift makes this another modifier, so not even a prewarm may be
    // asked for.
    line.flags(0, 60, fn | rightShift);
    line.flags(0.1, 60, fn);
    // A keyboard without side bits: the right Shift seen last decides.
    line.flags(0.2, 60, fn | 0x20000);
    line.flags(0.3, 60, fn);
    line.flags(0.4, 63, 0);
    line.advanceTo(1);
    EXPECT_TRUE(chord.take().empty());
    // The left one, without side bits, makes the chord.
    line.flags(2, 63, fn);
    line.flags(2, 56, fn | 0x20000);
    EXPECT_EQ(chord.take(), Calls{"prewarm@2000"});
    // Command joining ends it as a shortcut: the timer and the prewarm are cancelled.
    EXPECT_FALSE(line.flags(2.1, 55, fn | leftShift | command));
    // Without the cancellation the timer armed at 2 would have fired at 2.2, and startHold would
    // be in the list.
    line.advanceTo(3);
    EXPECT_EQ(chord.take(), Calls{"cancelPrewarm@2100"});
    EXPECT_EQ(line.monitor().chordState().state, State::idle());
}

TEST(ChordInTheMonitor, APendingFnHoldIsTakenOverSilently) {
    std::vector<std::string> holdCalls;
    // After the gesture come the callbacks for the hold, its end, its begin and its cancellation.
    // They refer to holdCalls, which is declared before the monitor and so outlives it.
    GlobalKeyMonitor::BoundGesture hold{*GlobalKeyMonitor::Gesture::named("fn:hold"), [&] { holdCalls.push_back("hold"); },
                                        [&] { holdCalls.push_back("ended"); }, [&] { holdCalls.push_back("began"); },
                                        [&] { holdCalls.push_back("cancelled"); }, {}};
    ChordLine chord({hold});
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    EXPECT_EQ(line.monitor().holdStage(), GlobalKeyMonitor::HoldKind::pending);
    // Shift comes before the fn hold engages. The hold goes idle at once, and the chord counts its
    // 0.2 s from here, so it starts at 300 and not at 200.
    line.flags(0.1, 56, fn | leftShift);
    EXPECT_EQ(line.monitor().holdStage(), GlobalKeyMonitor::HoldKind::idle);
    line.advanceTo(0.5);
    EXPECT_EQ(holdCalls, std::vector<std::string>{"began"});  // the fn notice; no hold, no cancellation
    // No prewarm is listed, since the takeover stands in its place and is handled inside the
    // monitor.
    EXPECT_EQ(chord.take(), Calls{"startHold@300"});
}

TEST(ChordInTheMonitor, ShiftJoiningAnEngagedFnHoldRetargetsItAndFnsReleaseEndsTheHold) {
    std::vector<std::string> holdCalls;
    GlobalKeyMonitor::BoundGesture hold{*GlobalKeyMonitor::Gesture::named("fn:hold"), [&] { holdCalls.push_back("hold"); },
                                        [&] { holdCalls.push_back("ended"); }, {}, {}, {}};
    ChordLine chord({hold});
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    // Long enough for the fn hold to engage, which is what sets this case apart from the takeover
    // above.
    line.advanceTo(0.25);
    line.flags(0.3, 56, fn | leftShift);
    EXPECT_EQ(chord.take(), Calls{"retarget@300"});
    line.flags(0.4, 56, fn);
    // The fn hold reports its own end, so the chord must not add a finishHold, or one recording
    // would be finished twice.
    line.flags(0.6, 63, 0);
    EXPECT_EQ(holdCalls, (std::vector<std::string>{"hold", "ended"}));
    EXPECT_TRUE(chord.take().empty());
}

TEST(ChordInTheMonitor, WhileRecordingHandsFreeTheChordIsIgnoredRightAfterTheStartAndStopsLater) {
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    line.flags(0, 56, fn | leftShift);
    line.flags(0.1, 63, leftShift);
    line.flags(0.3, 63, fn | leftShift);
    line.flags(0.35, 63, leftShift);
    EXPECT_EQ(chord.take().back(), "startHandsFree@350");
    line.monitor().setRecording(true);
    // 0.2 s after the start: ignored.
    line.flags(0.55, 63, fn | leftShift);
    line.flags(0.6, 63, leftShift);
    EXPECT_TRUE(chord.take().empty());
    // 0.5 s after: it stops.
    line.flags(0.85, 63, fn | leftShift);
    line.flags(0.9, 63, leftShift);
    EXPECT_EQ(chord.take(), Calls{"stopRecording@900"});
}

TEST(ChordInTheMonitor, AClickWhileTheChordRecordsCancelsIt) {
    test::SettingsTestDomain domain;
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    line.flags(0, 56, fn | leftShift);
    line.advanceTo(0.3);
    // A click with the modifiers down belongs to a shortcut, so what was recorded since 200 is
    // thrown away.
    line.click(0.4);
    // fn goes up after the cancellation and must not also finish the hold.
    line.flags(0.5, 63, leftShift);
    EXPECT_EQ(chord.take(), (Calls{"prewarm@0", "startHold@200", "cancelHold@400"}));
    EXPECT_TRUE(contains(domain.newMessages("INFO"),
                         "key monitor: a click while Right Ctrl+Shift was held — a shortcut, not a dictation; cancelling the recording"));
    // A key from another application ends a pending chord the same way as a reset.
    line.flags(1, 56, fn | leftShift);
    // At 1.1 the chord is still pending, its timer due at 1.2. Only the prewarm has to be undone,
    // as there is no recording yet to cancel.
    line.keyDown(1.1, 0, fn | leftShift);
    line.advanceTo(2);
    EXPECT_EQ(chord.take(), (Calls{"prewarm@1000", "cancelPrewarm@1100"}));
}

TEST(ChordInTheMonitor, SecureInputStopsTheChordTimerFromStartingARecording) {
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    int blocked = 0;
    line.monitor().onSecureInputBlocked = [&](const SecureInputOwner&) { ++blocked; };
    line.flags(0, 63, fn);
    line.flags(0, 56, fn | leftShift);
    // Secure input comes on after the chord went down, so the check has to be made again when the
    // timer fires. The prewarm of the press is then taken back and the block reported once.
    line.secureInputOn = true;
    line.advanceTo(0.3);
    EXPECT_EQ(chord.take(), (Calls{"prewarm@0", "cancelPrewarm@200"}));
    EXPECT_EQ(blocked, 1);
    EXPECT_EQ(line.monitor().chordState().state, State::idle());
}

TEST(ChordInTheMonitor, UnbindingTheChordClearsItsState) {
    ChordLine chord;
    KeyMonitorTimeline& line = chord.line;
    line.flags(0, 63, fn);
    line.flags(0, 56, fn | leftShift);
    // Unbinding while the chord is pending must leave no timer behind that would later call a
    // callback no longer bound.
    line.monitor().setChord(std::nullopt);
    EXPECT_EQ(line.monitor().chordState(), ModifierChord{});
    line.advanceTo(1);
    // The timer due at 200 starts nothing, and the removed callback is not told of a cancelPrewarm
    // either.
    EXPECT_EQ(chord.take(), Calls{"prewarm@0"});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
