// Timelines: double tap, hold and the hands-free stop on flags-change records with
// the time stamps of a fake clock.
#include "KeyMonitorTimeline.h"

#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::KeyMonitorTimeline;
using Gesture = GlobalKeyMonitor::Gesture;
using StageKind = GlobalKeyMonitor::Stage::Kind;
using HoldKind = GlobalKeyMonitor::HoldKind;
constexpr uint64_t fn = KeyMonitorTimeline::fn, control = KeyMonitorTimeline::control,
                   option = KeyMonitorTimeline::option, shift = KeyMonitorTimeline::shift;

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    // A substring match lets a test give just the part of a message it cares about.
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Gestures whose handlers write what happened, with the timeline's time, into `calls`.
struct Recorder {
    KeyMonitorTimeline& line;
    std::vector<std::string> calls;

    // The handler keeps `this`, so a Recorder must stay in place while its bindings are in use.
    // The time is read when the handler runs, and rounding absorbs the floating-point error of
    // subtracting the origin: 0.4 s is written as "@400".
    std::function<void()> note(const std::string& what) {
        return [this, what] { calls.push_back(what + "@" + std::to_string(int(std::lround(line.now() * 1000)))); };
    }
    // The name is dereferenced unchecked, so `id` must be one that Gesture::named knows. A double
    // tap keeps its four hold handlers empty; a hold gets all of them, so every turn it takes
    // shows up in `calls`.
    GlobalKeyMonitor::BoundGesture bind(const char* id, const std::string& name) {
        GlobalKeyMonitor::BoundGesture bound{*Gesture::named(id), note(name), {}, {}, {}, {}};
        if (bound.gesture.kind == Gesture::Kind::hold) {
            bound.holdEnded = note(name + ".ended");
            bound.holdPendingBegan = note(name + ".began");
            bound.holdPendingCancelled = note(name + ".cancelled");
            bound.holdInterrupted = note(name + ".interrupted");
        }
        return bound;
    }
    // Emptying the list makes each expectation cover just the calls since the previous take().
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

// The stage goes from firstDown to armed to secondDown, and the gesture fires on the second
// release, not on the second press.
TEST(KeyGestures, ADoubleTapOfControlFiresAndTheQuietTimeAfterItHolds) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("control:toggle", "double")});
    line.flags(0, 59, control);
    line.flags(0.1, 59, 0);
    EXPECT_EQ(line.monitor().stage().kind, StageKind::armed);
    line.flags(0.3, 59, control);
    EXPECT_EQ(line.monitor().stage().kind, StageKind::secondDown);
    line.flags(0.4, 59, 0);
    EXPECT_EQ(record.take(), Calls{"double@400"});
    EXPECT_DOUBLE_EQ(line.monitor().lastFireTime(), KeyMonitorTimeline::origin + 0.4);
    EXPECT_TRUE(line.monitor().hasStopper());  // armed while not recording

    line.flags(0.7, 59, control);  // 0.3 s after the fire: too soon
    // A press in the quiet time leaves the stage idle instead of firstDown, so its release at 0.75
    // cannot arm a new double tap.
    EXPECT_EQ(line.monitor().stage().kind, StageKind::idle);
    line.flags(0.75, 59, 0);
    line.flags(1.0, 59, control);  // 0.6 s after: a new first press
    // Comparing the whole stage also checks the key code and the start of the press, which is kept
    // as uptime: origin + 1.0 = 1001 s.
    EXPECT_EQ(line.monitor().stage(), (GlobalKeyMonitor::Stage{StageKind::firstDown, 59, KeyMonitorTimeline::origin + 1.0}));
    EXPECT_TRUE(record.take().empty());
}

// Stamps are whole milliseconds, so the limit can be tested at its edge: 350 ms is accepted and
// 351 ms is not, for the first press, the gap and the second press in turn.
TEST(KeyGestures, PressesAndGapsOfExactlyTheWindowCountAndAMillisecondMoreDoesNot) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("option:toggle", "double")});
    // Presses of 0.35 s and a gap of 0.35 s.
    line.flags(0, 58, option);
    line.flags(0.35, 58, 0);
    line.flags(0.70, 58, option);
    line.flags(1.05, 58, 0);
    EXPECT_EQ(record.take(), Calls{"double@1050"});

    // A first press of 0.351 s.
    line.flags(2, 61, option);
    line.flags(2.351, 61, 0);
    EXPECT_EQ(line.monitor().stage().kind, StageKind::idle);
    // A gap of 0.351 s starts over with a new first press.
    line.flags(3, 61, option);
    line.flags(3.1, 61, 0);
    line.flags(3.451, 61, option);
    EXPECT_EQ(line.monitor().stage().kind, StageKind::firstDown);
    line.flags(3.5, 61, 0);
    // A second press of 0.351 s.
    line.flags(3.7, 61, option);
    // The release at 3.5 armed the gesture again and 3.7 is just 0.2 s later, so this is a true
    // second press. Its length alone, 4.051 - 3.7 = 0.351 s, keeps it from firing.
    line.flags(4.051, 61, 0);
    EXPECT_TRUE(record.take().empty());
}

TEST(KeyGestures, FnBoundBothWaysTakesPressesOfAtMostTwoTenthsAndAHoldFromThen) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("fn:hold", "hold"), record.bind("fn:toggle", "double")});
    // The fn prewarm notice comes at once; a press of 0.2 s engages the hold.
    line.flags(0, 63, fn);
    EXPECT_EQ(record.take(), Calls{"hold.began@0"});
    // flags() moves the clock to 0.2 before it delivers the release, so the hold timer due then
    // fires first, with the key still down. The hold engages and ends in the same millisecond, and
    // the press is no tap.
    line.flags(0.2, 63, 0);
    EXPECT_EQ(record.take(), (Calls{"hold@200", "hold.ended@200"}));

    // Presses of 0.19 s make a double tap; each cancels the possible hold.
    line.flags(1, 63, fn);
    line.flags(1.19, 63, 0);
    line.flags(1.3, 63, fn);
    line.flags(1.49, 63, 0);
    // On the second release the possible hold is cancelled before the double tap fires, so a
    // listener has dropped its preparation by the time the toggle arrives.
    EXPECT_EQ(record.take(),
              (Calls{"hold.began@1000", "hold.cancelled@1190", "hold.began@1300", "hold.cancelled@1490", "double@1490"}));

    // With only a double tap on fn the longest press is 0.35 s again.
    line.monitor().setGestures({record.bind("fn:toggle", "double")});
    // These presses last 0.3 s, between the two limits of 0.2 and 0.35 s. They fire only if
    // setGestures works the limit out anew from the new bindings.
    line.flags(3, 63, fn);
    line.flags(3.3, 63, 0);
    line.flags(3.4, 63, fn);
    line.flags(3.7, 63, 0);
    EXPECT_EQ(record.take(), Calls{"double@3700"});
}

TEST(KeyGestures, ForeignModifiersAndUnboundModifierKeysDropThePressAndFnAloneChangesNothing) {
    test::SettingsTestDomain domain;
    // The messages about dropped presses are written at debug level.
    appLog().setDebugEnabled(true);
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("control:toggle", "double")});

    line.flags(0, 59, control);
    line.flags(0.1, 59, 0);
    ASSERT_EQ(line.monitor().stage().kind, StageKind::armed);
    line.flags(0.2, 56, shift);           // Shift has no binding
    EXPECT_EQ(line.monitor().stage().kind, StageKind::idle);
    line.flags(0.3, 59, shift | control);  // Control with Shift down
    EXPECT_EQ(line.monitor().stage().kind, StageKind::idle);
    auto lines = domain.newMessages("DEBUG");
    EXPECT_TRUE(contains(lines, "key monitor: the press in progress was dropped — another modifier key moved"));
    // Control goes up while Shift is still down, then Shift follows, so the next part starts with
    // no modifier held.
    line.flags(0.4, 59, shift);
    line.flags(0.45, 56, 0);

    // fn moved with no binding: not even a reset.
    line.flags(1, 59, control);
    line.flags(1.1, 59, 0);
    line.flags(1.2, 63, fn);
    line.flags(1.25, 63, 0);
    EXPECT_EQ(line.monitor().stage().kind, StageKind::armed);
    // This press comes 0.2 s after the release at 1.1, well inside the allowed gap. The extra
    // Shift flag is thus the one thing that can drop it, and the reason logged is about the flags,
    // not about another key.
    line.flags(1.3, 59, control | shift);
    lines = domain.newMessages("DEBUG");
    EXPECT_TRUE(contains(lines, "key monitor: the press in progress was dropped — the flags carry another modifier"));
    EXPECT_TRUE(record.take().empty());
    // Nothing names a key that is not a gesture key, nor any flags.
    for (const std::string& message : lines) EXPECT_EQ(message.find("0x"), std::string::npos) << message;
}

TEST(KeyGestures, AHoldTimerThatComesLateAfterTheKeyWentUpIsATap) {
    test::SettingsTestDomain domain;
    appLog().setDebugEnabled(true);
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("option:hold", "hold")});
    line.flags(0, 58, option);
    line.advanceTo(0.3);  // the prewarm notice of other keys comes after 0.2 s
    EXPECT_EQ(record.take(), Calls{"hold.began@200"});
    // The key goes up at 0.35, but the main thread is busy until 0.45: the release is not read yet.
    line.physicalFlags = 0;
    // The probes already show the key up while no release event has been delivered. jumpTo then
    // runs the timer due at 0.4 with the clock at 0.45, so the monitor can learn of the release
    // only by asking the probes.
    line.lastModifierChange = KeyMonitorTimeline::origin + 0.35;
    line.jumpTo(0.45);
    EXPECT_EQ(record.take(), Calls{"hold.cancelled@450"});
    EXPECT_EQ(line.monitor().holdStage(), HoldKind::idle);
    // The lateness is the clock minus the due time: 450 - 400 = 50 ms.
    EXPECT_TRUE(contains(domain.newMessages("DEBUG"),
                         "key monitor: long press on key option (left) not started — its timer ran 50 ms late and the "
                         "key had already been let go (a tap)"));
    TapEvent release;
    release.type = TapEvent::Type::flagsChanged;
    release.keyCode = 58;
    // The stamp is set by hand because send() would otherwise fill in the delivery time, 0.45. The
    // release keeps its true time although it is read late, and the hold is already cancelled, so
    // it calls nothing.
    release.timestamp = KeyMonitorTimeline::stamp(0.35);
    line.send(0.45, release);
    EXPECT_TRUE(record.take().empty());

    // A timer 50 ms late while the key is still held engages the hold all the same.
    line.flags(1, 58, option);
    // Both timers, due at 1.2 and 1.4, are overdue here. They run in due order at 1.45, so the
    // notice still comes before the hold.
    line.jumpTo(1.45);
    EXPECT_EQ(record.take(), (Calls{"hold.began@1450", "hold@1450"}));
}

TEST(KeyGestures, APendingHoldLetGoEarlyIsCancelledOnlyForAListenerThatHeardItBegin) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("control:hold", "hold")});
    line.flags(0, 62, control);
    line.flags(0.1, 62, 0);  // before the 0.2 s notice: nothing told
    line.flags(1, 62, control);
    line.flags(1.3, 62, 0);  // after the notice: the cancellation follows
    EXPECT_EQ(record.take(), (Calls{"hold.began@1200", "hold.cancelled@1300"}));
    // The hold of the second press would have engaged at 1.4; passing that time shows that its
    // release also stopped the timer.
    line.advanceTo(2);
    EXPECT_TRUE(record.take().empty());
}

TEST(KeyGestures, AClickDuringAnOptionHoldInterruptsItOnceAndItsReleaseCallsNothing) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("option:hold", "hold")});
    line.flags(0, 61, option);
    line.advanceTo(0.5);
    EXPECT_EQ(record.take(), (Calls{"hold.began@200", "hold@400"}));
    line.click(0.6);
    line.click(0.7);
    // After an interruption this release must not report an end as well: a listener gets either
    // holdInterrupted or holdEnded for one hold, not both.
    line.flags(0.8, 61, 0);
    EXPECT_EQ(record.take(), Calls{"hold.interrupted@600"});
    EXPECT_TRUE(contains(domain.newMessages("INFO"),
                         "key monitor: a click while the hold key (option (right)) was down — a shortcut, not a "
                         "dictation; cancelling the recording"));
}

TEST(KeyGestures, AKeyDuringAnFnHoldInterruptsNothingAndTheReleaseEndsIt) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("fn:hold", "hold")});
    line.flags(0, 63, fn);
    line.advanceTo(0.3);
    // Typing and scrolling leave an fn hold engaged, unlike the click in the Option hold above.
    // The recorded end is the key going up at 0.6.
    line.keyDown(0.4, 0, fn);
    line.keyUp(0.45, 0, fn);
    line.scroll(0.5);
    line.flags(0.6, 63, 0);
    EXPECT_EQ(record.take(), (Calls{"hold.began@0", "hold@200", "hold.ended@600"}));
    EXPECT_TRUE(contains(domain.newMessages("INFO"), "key monitor: hold gesture released (key fn) — firing"));
}

TEST(KeyGestures, TheHandsFreeStopNeedsAPressLateEnoughAndLongEnough) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("control:toggle", "double")});
    line.flags(0, 59, control);
    line.flags(0.1, 59, 0);
    line.flags(0.2, 59, control);
    line.flags(0.3, 59, 0);
    EXPECT_EQ(record.take(), Calls{"double@300"});
    // The order matters: the stopper was armed by the double tap while no recording was on, and
    // has to survive this report. A double tap made during a recording arms none.
    line.monitor().setRecording(true);  // the owner reports the recording

    line.flags(0.6, 59, control);  // 0.3 s after the double press
    line.flags(0.65, 59, 0);
    line.flags(0.8, 59, control);  // 0.5 s after, held 5 ms
    line.flags(0.805, 59, 0);
    EXPECT_TRUE(record.take().empty());
    EXPECT_TRUE(line.monitor().hasStopper());
    // The stop need not come from the key that was double-tapped, since 59 and 62 belong to the
    // same gesture.
    line.flags(1.0, 62, control);  // the other Control key, held 80 ms
    line.flags(1.08, 62, 0);
    // The stop calls the same handler as the double tap, so the owner sees a second toggle. It
    // uses the stopper up, and a further press cannot stop twice.
    EXPECT_EQ(record.take(), Calls{"double@1080"});
    EXPECT_FALSE(line.monitor().hasStopper());
    auto info = domain.newMessages("INFO");
    EXPECT_TRUE(contains(info, "key monitor: a press of key control (left) 300 ms after the double press — too soon to be "
                               "the stop, ignored"));
    EXPECT_TRUE(contains(info, "key monitor: a 5 ms press of key control (left) while listening — too short to be a "
                               "finger, ignored"));
    // The 780 ms run to the release, 1080 - 300, while the 300 ms in the "too soon" message run to
    // the press, 600 - 300.
    EXPECT_TRUE(contains(info, "key monitor: one press of key control (right) while listening — stopping (held 80 ms, "
                               "780 ms after the double press)"));
    // The end of the recording leaves no stopper behind.
    line.monitor().setRecording(false);
    EXPECT_FALSE(line.monitor().hasStopper());
}

TEST(KeyGestures, ADoubleTapDuringARecordingArmsNoStopperAndTheEndOfTheRecordingDropsOne) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("shift:toggle", "double")});
    // With a recording already on, the double tap itself is the toggle that ends it. A stopper
    // armed now would wait for a press with nothing left to stop.
    line.monitor().setRecording(true);
    line.flags(0, 56, shift);
    line.flags(0.1, 56, 0);
    line.flags(0.2, 56, shift);
    line.flags(0.3, 56, 0);
    EXPECT_EQ(record.take(), Calls{"double@300"});
    EXPECT_FALSE(line.monitor().hasStopper());
}

TEST(KeyGestures, BindingsWithoutAHoldDropAnEngagedHoldSilently) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("command_left:hold", "hold")});
    line.flags(0, 55, KeyMonitorTimeline::command);
    line.advanceTo(0.5);
    EXPECT_EQ(record.take(), (Calls{"hold.began@200", "hold@400"}));
    // The hold is engaged at this point. Replacing the bindings puts it back to idle without
    // calling holdEnded or holdInterrupted.
    line.monitor().setGestures({record.bind("command_left:toggle", "double")});
    EXPECT_EQ(line.monitor().holdStage(), HoldKind::idle);
    // The key is now bound as a double tap, but its press came before that binding, so this
    // release must not count as the end of a first tap.
    line.flags(0.9, 55, 0);
    line.advanceTo(2);
    EXPECT_TRUE(record.take().empty());
}

TEST(KeyGestures, AHoldEngagingClearsTheDoubleTapAndTheStopper) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("control:toggle", "double"), record.bind("option:hold", "hold")});
    line.flags(0, 59, control);
    line.flags(0.1, 59, 0);
    line.flags(0.2, 59, control);
    line.flags(0.3, 59, 0);
    // Without a stopper here, the check for its absence below would prove nothing.
    ASSERT_TRUE(line.monitor().hasStopper());
    line.flags(1, 58, option);
    // The hold engages at 1.4, which is when the stopper has to go; otherwise a later press of
    // Control could still be taken as the stop of the earlier double tap.
    line.advanceTo(1.5);
    EXPECT_FALSE(line.monitor().hasStopper());
    EXPECT_EQ(record.take(), (Calls{"double@300", "hold.began@1200", "hold@1400"}));
}

TEST(KeyGestures, GestureNamesGiveTheirKindsAndTheirKeys) {
    auto hold = Gesture::named("fn:hold");
    ASSERT_TRUE(hold);
    EXPECT_EQ(*hold, (Gesture{{63}, fn, Gesture::Kind::hold}));
    auto twice = Gesture::named("control:toggle");
    ASSERT_TRUE(twice);
    // A name without a side covers both keys of the modifier, while the flag is a single one for
    // the pair.
    EXPECT_EQ(*twice, (Gesture{{59, 62}, control, Gesture::Kind::doubleTap}));
    EXPECT_EQ(Gesture::named("shift:hold")->kind, Gesture::Kind::hold);
    EXPECT_EQ(Gesture::named("command:toggle")->keyCodes, (std::set<int64_t>{54, 55}));
    // Names have to match exactly: "ctrl" is refused here, although the hotkey combinations accept
    // it for Control. An unknown kind or key gives no gesture at all.
    EXPECT_FALSE(Gesture::named("fn_shift_left:hold"));
    EXPECT_FALSE(Gesture::named("ctrl:hold"));
    EXPECT_FALSE(Gesture::named("fn:press"));
    EXPECT_FALSE(Gesture::keys("globe"));
    EXPECT_EQ(hold->claims(), (std::vector<Gesture::Claim>{{63, true}}));
}

TEST(KeyGestures, SecureInputDropsEveryGestureAndReportsEachHold) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("option:hold", "hold"), record.bind("control:toggle", "double")});
    std::vector<SecureInputOwner> owners;
    line.monitor().onSecureInputBlocked = [&](const SecureInputOwner& owner) { owners.push_back(owner); };
    line.secureInputOn = true;
    line.secureOwner = SecureInputOwner{512, "org.example.vault", "Vault"};

    // Two holds, reported after the hold time; a release before it reports nothing.
    line.flags(0, 58, option);
    line.advanceTo(0.5);
    line.flags(0.6, 58, 0);
    line.flags(1, 58, option);
    line.flags(1.2, 58, 0);
    line.flags(2, 58, option);
    line.advanceTo(2.5);
    line.flags(2.6, 58, 0);
    // A double tap is reported at its first press, and only logged.
    line.flags(3, 59, control);
    line.flags(3.1, 59, 0);
    line.flags(3.2, 59, control);
    line.flags(3.3, 59, 0);
    EXPECT_TRUE(record.take().empty());
    // The holds from 0 and from 2 outlast the 0.4 s hold time; the one from 1 is let go after 0.2
    // s. The double tap adds no call, so the count stays at two.
    EXPECT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0], line.secureOwner);
    auto info = domain.newMessages("INFO");
    std::vector<std::string> dropped;
    for (const std::string& message : info)
        if (message.find("secure keyboard entry") != std::string::npos) dropped.push_back(message);
    // Two blocked holds leave a single "hold ignored" line, although the callback ran for each.
    // The log speaks once for each kind of gesture while secure input stays on.
    EXPECT_EQ(dropped, (std::vector<std::string>{
                           "key monitor: hold ignored — secure keyboard entry is on (pid 512, org.example.vault)",
                           "key monitor: double-tap ignored — secure keyboard entry is on (pid 512, org.example.vault)"}));

    // Off and on again: a new episode logs again; gestures work while it is off.
    line.secureInputOn = false;
    line.flags(4, 58, option);
    line.advanceTo(4.5);
    line.flags(4.6, 58, 0);
    EXPECT_EQ(record.take(), (Calls{"hold.began@4200", "hold@4400", "hold.ended@4600"}));
    line.secureInputOn = true;
    line.flags(5, 58, option);
    line.advanceTo(5.5);
    EXPECT_TRUE(contains(domain.newMessages("INFO"), "key monitor: hold ignored — secure keyboard entry is on"));
    // The callback count goes on from two to three: the hold made while secure input was off added
    // nothing.
    EXPECT_EQ(owners.size(), 3u);
}

TEST(KeyGestures, AHoldWhoseTimerFindsSecureInputOnIsCancelledAndReported) {
    KeyMonitorTimeline line;
    Recorder record{line, {}};
    line.monitor().setGestures({record.bind("option:hold", "hold")});
    int blocked = 0;
    line.monitor().onSecureInputBlocked = [&](const SecureInputOwner&) { ++blocked; };
    line.flags(0, 58, option);
    line.advanceTo(0.3);
    // Secure input comes on between the notice at 0.2 and the hold timer at 0.4, so a check at the
    // key press alone would miss it. The timer has to ask again, and since the listener heard the
    // hold begin, it must also hear the cancellation.
    line.secureInputOn = true;
    line.advanceTo(0.5);
    EXPECT_EQ(record.take(), (Calls{"hold.began@200", "hold.cancelled@400"}));
    EXPECT_EQ(blocked, 1);
    EXPECT_EQ(line.monitor().holdStage(), HoldKind::idle);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
