// Creating and removing the tap, the routing of events, the watchdog,
// time-outs and the recovery timer, on a fake clock.
#include "KeyMonitorTimeline.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::KeyMonitorTimeline;
using Type = TapEvent::Type;

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Only the type is filled in, so the timestamp keeps its default; the moment of the event is given
// to line.send instead.
TapEvent disabled(Type type) {
    TapEvent event;
    event.type = type;
    return event;
}

// Binds only the main action, which appends name to calls; the other callbacks stay empty until a
// test fills them in. The id is looked up and dereferenced at once, so it must be one that
// Gesture::named knows. Hold gestures are built here too, by passing an id such as "option:hold".
// The action keeps a reference to calls, which must still exist whenever the action runs, while
// name is copied.
GlobalKeyMonitor::BoundGesture doubleTapOf(const char* id, std::vector<std::string>& calls, const std::string& name) {
    GlobalKeyMonitor::BoundGesture bound{*GlobalKeyMonitor::Gesture::named(id), {}, {}, {}, {}, {}};
    bound.action = [&calls, name] { calls.push_back(name); };
    return bound;
}

TEST(GlobalKeyMonitorTap, AFailedStartIsLoggedOnlyWhenNotQuiet) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    line.tapCreationFails = true;
    // The argument is the quiet flag: the start fails the same way in both calls, but only the
    // second leaves a warning.
    EXPECT_FALSE(line.monitor().start(true));
    EXPECT_TRUE(domain.newMessages("WARN").empty());
    EXPECT_FALSE(line.monitor().start(false));
    auto warnings = domain.newMessages("WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "key monitor: the keyboard tap could not be made (accessibility_granted=true) — the X server did not "
              "let this program read the keyboard. The configured hotkeys are unaffected; only "
              "double-tap Super and the Return/Esc recording keys are off.");
    EXPECT_FALSE(line.monitor().hasTap());

    // A tap that cannot be attached is given up at once, quiet or not.
    line.tapCreationFails = false;
    // Creation now succeeds and the later step of attaching fails, which reaches a different error
    // path from the one above.
    line.tap->attachWorks = false;
    EXPECT_FALSE(line.monitor().start(true));
    // An exact comparison is possible because newMessages hands out only what was logged since it
    // was last asked; the earlier warning has already been collected. This warning appears
    // although the start was quiet.
    EXPECT_EQ(domain.newMessages("WARN"),
              std::vector<std::string>{"key monitor: CFMachPortCreateRunLoopSource returned nothing — the triggers are "
                                       "off. The configured hotkeys are unaffected."});
    EXPECT_TRUE(line.tap->removed);
}

TEST(GlobalKeyMonitorTap, StartInstallsAndEnablesTheTapAndStopRemovesIt) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    ASSERT_TRUE(line.monitor().start(false));
    EXPECT_TRUE(line.tap->attached);
    EXPECT_TRUE(line.tap->enabled);
    EXPECT_TRUE(contains(domain.newMessages("INFO"), "key monitor: event tap installed (accessibility_granted=true)"));
    EXPECT_EQ(line.liveTimers(), 1u);  // the watchdog

    line.monitor().stop();
    EXPECT_TRUE(line.tap->removed);
    EXPECT_FALSE(line.monitor().hasTap());
    // Stopping has to cancel the watchdog as well, or it would go on ticking with no tap to look
    // after.
    EXPECT_EQ(line.liveTimers(), 0u);
    EXPECT_TRUE(contains(domain.newMessages("INFO"), "key monitor: event tap removed"));
    line.monitor().stop();  // safe without a tap
}

TEST(GlobalKeyMonitorTap, ASecondStartLeavesTheGestureInProgressAlone) {
    KeyMonitorTimeline line;
    std::vector<std::string> calls;
    line.monitor().setGestures({doubleTapOf("control:toggle", calls, "double")});
    ASSERT_TRUE(line.monitor().start(false));
    // One press of the key moves the gesture to firstDown, a state that a careless restart would
    // lose.
    line.flags(0, 59, KeyMonitorTimeline::control);
    ASSERT_EQ(line.monitor().stage().kind, GlobalKeyMonitor::Stage::Kind::firstDown);
    EXPECT_TRUE(line.monitor().start(false));
    // The second start reports success without making another tap, and the stage reached by the
    // first press is kept.
    EXPECT_EQ(line.tapsMade, 1);
    EXPECT_EQ(line.monitor().stage().kind, GlobalKeyMonitor::Stage::Kind::firstDown);
}

TEST(GlobalKeyMonitorTap, TwoTimeOutsWithin120SecondsRecoverAndTheThirdGivesUp) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    int deactivated = 0, recovered = 0;
    // Both callbacks are counted, so that a missing call and a repeated one show up alike.
    line.monitor().onDeactivated = [&] { ++deactivated; };
    line.monitor().onRecovered = [&] { ++recovered; };
    ASSERT_TRUE(line.monitor().start(false));

    // First time-out: removed, a new tap five seconds later.
    line.send(10, disabled(Type::disabledByTimeout));
    EXPECT_FALSE(line.monitor().hasTap());
    EXPECT_TRUE(line.monitor().isRecovering());
    EXPECT_EQ(deactivated, 1);
    EXPECT_TRUE(contains(domain.newMessages("WARN"), "key monitor: the event tap timed out — removing it rather"));
    // The time-out came at 10 s and recovery ticks five seconds later, so 15 is the first moment
    // at which a new tap can be there.
    line.advanceTo(15);
    EXPECT_TRUE(line.monitor().hasTap());
    EXPECT_EQ(recovered, 1);
    EXPECT_FALSE(line.monitor().isRecovering());
    EXPECT_TRUE(contains(domain.newMessages("INFO"), "key monitor: the event tap was rebuilt after being given up"));

    // Second, within 120 s of the first: the same.
    line.send(60, disabled(Type::disabledByTimeout));
    EXPECT_EQ(deactivated, 2);
    line.advanceTo(65);
    EXPECT_EQ(recovered, 2);

    // Third within 120 s: removed for good, nothing scheduled.
    line.send(100, disabled(Type::disabledByTimeout));
    // The owner is told about the final removal as well, although no recovery will follow it.
    EXPECT_EQ(deactivated, 3);
    EXPECT_TRUE(line.monitor().isGivenUpForGood());
    EXPECT_FALSE(line.monitor().isRecovering());
    EXPECT_TRUE(contains(domain.newMessages("WARN"),
                         "key monitor: the event tap timed out 3 times in 120 s — removing it and not rebuilding it; "
                         "double-tap Super and the Return/Esc recording keys are off until Reload config or a relaunch"));
    // A recovery for the time-out at 100 s would have run at 105 s, so reaching 110 s without a
    // tap proves that none was scheduled.
    line.advanceTo(110);
    EXPECT_FALSE(line.monitor().hasTap());
    EXPECT_EQ(recovered, 2);

    // The owner starts it again: a time-out within 120 s of the two latest counts as the third.
    ASSERT_TRUE(line.monitor().start(false));
    EXPECT_FALSE(line.monitor().isGivenUpForGood());
    line.send(150, disabled(Type::disabledByTimeout));  // 90 and 50 s after the two before
    EXPECT_TRUE(line.monitor().isGivenUpForGood());
    EXPECT_FALSE(line.monitor().isRecovering());
}

TEST(GlobalKeyMonitorTap, ATimeOutLongAfterTheEarlierOnesCountsAsAFirst) {
    KeyMonitorTimeline line;
    ASSERT_TRUE(line.monitor().start(false));
    line.send(0, disabled(Type::disabledByTimeout));
    // Recovery has to run before the next time-out, so that the event at 10 s meets a tap that is
    // in place.
    line.advanceTo(5);
    line.send(10, disabled(Type::disabledByTimeout));
    line.advanceTo(15);
    ASSERT_TRUE(line.monitor().hasTap());
    line.send(130.5, disabled(Type::disabledByTimeout));  // 130.5 and 120.5 s after them
    EXPECT_FALSE(line.monitor().isGivenUpForGood());
    EXPECT_TRUE(line.monitor().isRecovering());
}

TEST(GlobalKeyMonitorTap, TheWatchdogReEnablesAndRemovesTheTapAfterThreeFailuresInARow) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    int deactivated = 0;
    line.monitor().onDeactivated = [&] { ++deactivated; };
    ASSERT_TRUE(line.monitor().start(false));

    // Switched off without notice, and it comes back on.
    line.tap->enabled = false;
    // The watchdog ticks once a second, so advancing to 1 gives it exactly one look at the tap.
    line.advanceTo(1);
    EXPECT_TRUE(line.tap->enabled);
    EXPECT_TRUE(contains(domain.newMessages("WARN"), "key monitor: the event tap was disabled without notice — re-enabled"));

    // Two failures, then it takes on the third tick: the count starts over.
    line.tap->enabled = false;
    line.tap->enableWorks = false;
    // Ticks at 2 s and 3 s both try to enable the tap and fail, which brings the count to 2, one
    // short of removal.
    line.advanceTo(3);
    EXPECT_EQ(line.monitor().failedReEnables(), 2);
    line.tap->enableWorks = true;
    // The success at 4 s must set the count back to 0. If the two failures were kept, the next
    // failing tick at 5 s would already be the third.
    line.advanceTo(4);
    EXPECT_EQ(line.monitor().failedReEnables(), 0);
    EXPECT_TRUE(line.monitor().hasTap());

    // Three in a row remove it and schedule the recovery.
    line.tap->enabled = false;
    line.tap->enableWorks = false;
    // Ticks at 5 s and 6 s fail, so the count is 2 again and the tap stays. The tick at 7 s is the
    // third failure in a row and removes it.
    line.advanceTo(6);
    EXPECT_TRUE(line.monitor().hasTap());
    line.advanceTo(7);
    EXPECT_FALSE(line.monitor().hasTap());
    EXPECT_TRUE(line.monitor().isRecovering());
    EXPECT_EQ(deactivated, 1);
    EXPECT_TRUE(contains(domain.newMessages("WARN"), "key monitor: the event tap stayed disabled after 3 attempts"));
}

TEST(GlobalKeyMonitorTap, RecoveryWaitsForThePermissionAndRebuildsOnce) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    int deactivated = 0, recovered = 0;
    line.monitor().onDeactivated = [&] { ++deactivated; };
    line.monitor().onRecovered = [&] { ++recovered; };
    ASSERT_TRUE(line.monitor().start(false));

    line.trusted = false;
    line.advanceTo(1);  // the watchdog finds the permission gone
    EXPECT_FALSE(line.monitor().hasTap());
    EXPECT_EQ(deactivated, 1);
    EXPECT_TRUE(contains(domain.newMessages("WARN"), "key monitor: the Accessibility permission is gone"));
    // The tap went at 1 s, so recovery ticks at 6, 11, 16 and 21 s. The permission is looked at
    // before a tap is made, which is why tapsMade stays at 1 through all four.
    line.advanceTo(21);  // four ticks without the permission
    EXPECT_EQ(line.tapsMade, 1);
    EXPECT_TRUE(line.monitor().isRecovering());

    line.trusted = true;
    // The return of the permission is noticed by the next recovery tick, at 26 s, and not at the
    // moment it is granted.
    line.advanceTo(26);
    EXPECT_TRUE(line.monitor().hasTap());
    EXPECT_EQ(recovered, 1);
    // More than thirty further seconds show that the recovery timer ended with its success; one
    // still running would raise recovered or tapsMade.
    line.advanceTo(60);
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(line.tapsMade, 2);
}

// The mend of issue 21: a recovery attempt that fails does not end recovery.
TEST(GlobalKeyMonitorTap, AFailedRecoveryAttemptKeepsTheRecoveryTicking) {
    KeyMonitorTimeline line;
    int recovered = 0;
    line.monitor().onRecovered = [&] { ++recovered; };
    ASSERT_TRUE(line.monitor().start(false));
    // Sent before the first watchdog tick at 1 s, so the time-out alone starts the recovery, whose
    // ticks then fall at 5.5, 10.5 and 15.5 s.
    line.send(0.5, disabled(Type::disabledByTimeout));
    ASSERT_TRUE(line.monitor().isRecovering());

    line.tapCreationFails = true;  // the desktop does not answer for a while
    line.advanceTo(5.5);
    line.advanceTo(10.5);
    // tapsMade counts attempts, including failed ones: one from the start and two from the
    // recovery ticks at 5.5 and 10.5 s.
    EXPECT_EQ(line.tapsMade, 3);
    EXPECT_TRUE(line.monitor().isRecovering());
    EXPECT_FALSE(line.monitor().hasTap());

    line.tapCreationFails = false;
    line.advanceTo(15.5);
    EXPECT_TRUE(line.monitor().hasTap());
    EXPECT_FALSE(line.monitor().isRecovering());
    // The owner hears of the recovery once, when a tap is really there; the two failed attempts
    // must not call onRecovered.
    EXPECT_EQ(recovered, 1);
}

TEST(GlobalKeyMonitorTap, ADisabledByUserInputTapIsSwitchedOnAgainAtOnce) {
    test::SettingsTestDomain domain;
    KeyMonitorTimeline line;
    ASSERT_TRUE(line.monitor().start(false));
    line.tap->enabled = false;
    // At 0.2 s the watchdog has not ticked yet, so it is the handling of the event itself that
    // switches the tap on again.
    line.send(0.2, disabled(Type::disabledByUserInput));
    EXPECT_TRUE(line.tap->enabled);
    EXPECT_TRUE(line.monitor().hasTap());
    EXPECT_EQ(domain.newMessages("WARN"),
              std::vector<std::string>{"key monitor: the event tap was disabled (user input) — re-enabling"});

    // Without the permission either kind removes it.
    line.trusted = false;
    // The handler checks the permission before it re-enables anything, so the tap is given up at
    // 0.4 s without waiting for the watchdog.
    line.send(0.4, disabled(Type::disabledByUserInput));
    EXPECT_FALSE(line.monitor().hasTap());
    EXPECT_TRUE(line.monitor().isRecovering());
}

TEST(GlobalKeyMonitorTap, WhileSuspendedMouseScrollAndFlagsAreIgnored) {
    KeyMonitorTimeline line;
    std::vector<std::string> calls;
    auto hold = doubleTapOf("option:hold", calls, "hold");
    // Set before setGestures is called, because the braced list there copies the gesture and later
    // changes to this variable would not reach the monitor.
    hold.holdInterrupted = [&] { calls.push_back("interrupted"); };
    line.monitor().setGestures({hold, doubleTapOf("control:toggle", calls, "double")});
    ASSERT_TRUE(line.monitor().start(false));
    line.flags(0, 58, KeyMonitorTimeline::option);
    // Half a second is long enough for the hold to be recognised and its action called, so the
    // rest of the test runs during a hold.
    line.advanceTo(0.5);
    ASSERT_EQ(calls, std::vector<std::string>{"hold"});

    line.monitor().isSuspended = true;
    line.click(0.6);
    line.scroll(0.7);
    // Adding a second modifier is also ignored: it neither interrupts the hold nor counts as a
    // first tap of the control gesture.
    line.flags(0.8, 59, KeyMonitorTimeline::option | KeyMonitorTimeline::control);
    EXPECT_EQ(line.monitor().holdStage(), GlobalKeyMonitor::HoldKind::holding);
    EXPECT_EQ(calls, std::vector<std::string>{"hold"});

    line.monitor().isSuspended = false;
    // The hold has lasted through the suspension, so the first click that is let through again
    // interrupts it.
    line.click(0.9);
    EXPECT_EQ(calls, (std::vector<std::string>{"hold", "interrupted"}));
}

TEST(GlobalKeyMonitorTap, AKeyFromAnotherProcessInterruptsAHoldAndOurOwnOnlyEndsADoubleTap) {
    KeyMonitorTimeline line;
    std::vector<std::string> calls;
    auto hold = doubleTapOf("control:hold", calls, "hold");
    // An interruption and a normal end have separate callbacks, so the list of calls shows which
    // of the two a hold came to.
    hold.holdInterrupted = [&] { calls.push_back("interrupted"); };
    hold.holdEnded = [&] { calls.push_back("ended"); };
    line.monitor().setGestures({hold, doubleTapOf("option:toggle", calls, "double")});
    ASSERT_TRUE(line.monitor().start(false));

    // Our own key (typing a transcript) during a hold of ⌃: the hold goes on.
    line.flags(0, 59, KeyMonitorTimeline::control);
    line.advanceTo(0.5);
    // The process id marks the key as typed by this program. Without that exception, inserting a
    // transcript would break off the hold that is recording it.
    line.keyDown(0.6, 0, KeyMonitorTimeline::control, false, GlobalKeyMonitor::ownProcessID());
    EXPECT_EQ(line.monitor().holdStage(), GlobalKeyMonitor::HoldKind::holding);
    // Another process's key ends it as an interruption; the release then calls nothing.
    line.keyDown(0.7, 0, KeyMonitorTimeline::control);
    // The hold was already over by interruption, so letting go must not add "ended"; each hold
    // finishes through one callback only.
    line.flags(0.8, 59, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"hold", "interrupted"}));

    // Our own key still ends a double tap in progress.
    line.flags(2.0, 58, KeyMonitorTimeline::option);
    line.flags(2.1, 58, 0);
    // This key falls between the two taps at 2.0 and 2.2 s. Without it the second press would
    // complete the double tap and add "double" to the calls.
    line.keyDown(2.15, 0, 0, false, GlobalKeyMonitor::ownProcessID());
    line.flags(2.2, 58, KeyMonitorTimeline::option);
    line.flags(2.3, 58, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"hold", "interrupted"}));
}

TEST(GlobalKeyMonitorTap, EventTimesComeFromTheStampsWhenTheyAreNearNow) {
    TapEvent event;
    EXPECT_EQ(GlobalKeyMonitor::eventTime(event, 1234.5), 1234.5);  // no stamp
    event.timestamp = 1234400;
    // Stamps are in milliseconds and times in seconds: 1234400 becomes 1234.4, which is 0.1 s
    // before now and so is believed.
    EXPECT_NEAR(GlobalKeyMonitor::eventTime(event, 1234.5), 1234.4, 1e-9);
    event.timestamp = 1228000;  // 6.5 s before now
    // A stamp of 1228.0 s is too old to be believed, so the current time is used in its place.
    EXPECT_EQ(GlobalKeyMonitor::eventTime(event, 1234.5), 1234.5);
    event.timestamp = 1235000;  // a stamp after now gives now
    EXPECT_EQ(GlobalKeyMonitor::eventTime(event, 1234.5), 1234.5);
    // The desktop's millisecond clock wraps at 2^32.
    event.timestamp = 4294967000u;
    // The age is worked out modulo 2^32. Now is 204 ms past the wrap at 4294967296 ms and the
    // stamp lies 296 ms before it, so the age is 500 ms and the result 4294967.0. A plain
    // subtraction of the wrapped clock would place the stamp far in the future.
    EXPECT_NEAR(GlobalKeyMonitor::eventTime(event, 4294967.5), 4294967.0, 1e-6);
    event.timestamp = 200;  // 300 ms after the wrap, seen 0.1 s later
    // The tolerance is wider than for the small times above, since a double near 4.3 million
    // resolves only about 1e-9.
    EXPECT_NEAR(GlobalKeyMonitor::eventTime(event, 4294967.296 + 0.3), 4294967.296 + 0.2, 1e-6);
}

TEST(GlobalKeyMonitorTap, TheTapCarriesTheTakenKeysWhileADictationIsArmed) {
    KeyMonitorTimeline line;
    ASSERT_TRUE(line.monitor().start(false));
    EXPECT_TRUE(line.tap->taken.empty());
    line.monitor().setRecording(true);
    using Taken = KeyboardTap::TakenKey;
    // Each entry pairs a key code with the modifiers it needs, here none. Arming the recording
    // passes the keys to the tap without a separate refresh.
    EXPECT_EQ(line.tap->taken, (std::vector<Taken>{{36, 0}, {76, 0}, {53, 0}}));
    line.monitor().enterCommitEnabled = false;
    // Writing the field does not reach the tap by itself; refreshArmed has to follow. Then 36 and
    // 76, the keys tied to committing, are given back and 53 stays taken.
    line.monitor().refreshArmed();
    EXPECT_EQ(line.tap->taken, (std::vector<Taken>{{53, 0}}));
    line.monitor().setRecording(false);
    EXPECT_TRUE(line.tap->taken.empty());
    line.monitor().stickyCopyEnabled = true;
    line.monitor().refreshArmed();
    // Sticky copy takes its key without a recording, and only together with the command modifier,
    // so the bare key still reaches other programs.
    EXPECT_EQ(line.tap->taken, (std::vector<Taken>{{8, GlobalKeyMonitor::commandFlag}}));
    // A new tap gets the keys of the moment.
    line.monitor().stop();
    // Starting again must hand over the current list, because no setting changes afterwards that
    // would trigger a refresh.
    ASSERT_TRUE(line.monitor().start(false));
    EXPECT_EQ(line.tap->taken, (std::vector<Taken>{{8, GlobalKeyMonitor::commandFlag}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
