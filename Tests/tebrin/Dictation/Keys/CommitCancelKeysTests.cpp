// The bare Return, keypad Enter and Escape during a dictation, and ⌘C over a sticky
// note, on the fake tap.
#include "KeyMonitorTimeline.h"

#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::KeyMonitorTimeline;
constexpr int64_t returnKey = 36, keypadEnter = 76, escape = 53, cKey = 8;
constexpr uint64_t shift = KeyMonitorTimeline::shift, command = KeyMonitorTimeline::command;

struct Keys {
    KeyMonitorTimeline line;
    int commits = 0, cancels = 0;
    Keys() {
        line.monitor().onCommitKey = [this] { ++commits; };
        line.monitor().onCancelKey = [this] { ++cancels; };
        EXPECT_TRUE(line.monitor().start(false));
    }
    GlobalKeyMonitor& monitor() { return line.monitor(); }
};

TEST(CommitCancelKeys, ReturnDuringARecordingCommitsOnceAndItsRepeatsAndReleaseAreSwallowed) {
    Keys keys;
    keys.monitor().setRecording(true);
    ASSERT_TRUE(keys.monitor().armed());
    EXPECT_TRUE(keys.line.send(0, KeyMonitorTimeline::key(TapEvent::Type::keyDown, returnKey, 0, false, 4242), false));
    EXPECT_EQ(keys.commits, 0);  // queued, after the verdict
    keys.line.runQueue();
    EXPECT_EQ(keys.commits, 1);
    EXPECT_TRUE(keys.line.keyDown(0.5, returnKey, 0, true));
    EXPECT_TRUE(keys.line.keyDown(0.55, returnKey, 0, true));
    EXPECT_TRUE(keys.line.keyUp(0.6, returnKey));
    EXPECT_EQ(keys.monitor().consumedKeyDowns(), 0);
    // A second Return in the same recording: swallowed, no second commit.
    EXPECT_TRUE(keys.line.keyDown(1, keypadEnter));
    EXPECT_TRUE(keys.line.keyUp(1.1, keypadEnter));
    EXPECT_EQ(keys.commits, 1);
    // A new recording commits again.
    keys.monitor().setRecording(false);
    keys.monitor().setRecording(true);
    EXPECT_TRUE(keys.line.keyDown(2, returnKey));
    EXPECT_EQ(keys.commits, 2);
}

TEST(CommitCancelKeys, TheReleaseOfAKeyThatEndedTheRecordingIsStillOwed) {
    Keys keys;
    keys.monitor().setRecording(true);
    keys.monitor().onCommitKey = [&] { keys.monitor().setRecording(false); };
    EXPECT_TRUE(keys.line.keyDown(0, returnKey));
    EXPECT_FALSE(keys.monitor().isRecording());
    EXPECT_TRUE(keys.monitor().armed());
    EXPECT_EQ(keys.line.tap->taken, (std::vector<KeyboardTap::TakenKey>{{returnKey, 0}}));
    EXPECT_TRUE(keys.line.keyUp(0.1, returnKey));
    EXPECT_FALSE(keys.monitor().armed());
    EXPECT_TRUE(keys.line.tap->taken.empty());
    EXPECT_FALSE(keys.line.keyDown(0.2, returnKey));
}

TEST(CommitCancelKeys, ShiftReturnAndReturnWithCommitOffReachTheApplication) {
    test::SettingsTestDomain domain;
    appLog().setDebugEnabled(true);
    Keys keys;
    keys.monitor().setRecording(true);
    EXPECT_FALSE(keys.line.keyDown(0, returnKey, shift));
    EXPECT_FALSE(keys.line.keyUp(0.1, returnKey, shift));
    EXPECT_EQ(keys.commits, 0);
    keys.monitor().enterCommitEnabled = false;
    keys.monitor().refreshArmed();
    EXPECT_FALSE(keys.line.keyDown(1, returnKey));
    EXPECT_FALSE(keys.line.keyUp(1.1, returnKey));
    EXPECT_TRUE(keys.line.keyDown(2, escape));
    EXPECT_EQ(keys.commits, 0);
    EXPECT_EQ(keys.cancels, 1);
    // The keys that passed are not named in the log.
    auto lines = domain.newLines();
    for (const std::string& line : lines)
        if (line.find("passing through") != std::string::npos) {
            EXPECT_EQ(line.find("return"), std::string::npos) << line;
        }
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line == "[DEBUG] intercept: a commit or cancel key down during a recording, but enter_commit is off — passing through";
    }));
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line == "[INFO] key monitor: bare escape swallowed during a recording — cancelling (hasFiredForRecording=false)";
    }));
}

TEST(CommitCancelKeys, EscapeWhileProcessingCancelsUnlessSomethingWasTypedMeanwhile) {
    Keys keys;
    keys.line.advanceTo(5);
    keys.monitor().setProcessing(true);
    ASSERT_TRUE(keys.monitor().armed());
    EXPECT_EQ(keys.line.tap->taken, (std::vector<KeyboardTap::TakenKey>{{escape, 0}}));
    EXPECT_FALSE(keys.line.keyDown(5.1, returnKey));  // Return means nothing while processing
    EXPECT_TRUE(keys.monitor().typedWhileProcessing());
    EXPECT_FALSE(keys.monitor().armed());
    EXPECT_FALSE(keys.line.keyDown(5.2, escape));
    EXPECT_EQ(keys.cancels, 0);

    // The next processing phase starts afresh.
    keys.monitor().setProcessing(false);
    keys.monitor().setProcessing(true);
    EXPECT_TRUE(keys.line.keyDown(6, escape));
    EXPECT_EQ(keys.cancels, 1);
    EXPECT_DOUBLE_EQ(keys.monitor().lastCancelKeyUptime(), KeyMonitorTimeline::origin + 6);
    EXPECT_TRUE(keys.line.keyUp(6.1, escape));
    // Our own posted keys are not typing.
    keys.monitor().setProcessing(false);
    keys.monitor().setProcessing(true);
    keys.line.keyDown(7, 0, 0, false, GlobalKeyMonitor::ownProcessID());
    EXPECT_FALSE(keys.monitor().typedWhileProcessing());
    // With esc_cancel off nothing is armed while processing.
    keys.monitor().escCancelEnabled = false;
    keys.monitor().refreshArmed();
    EXPECT_FALSE(keys.monitor().armed());
}

TEST(CommitCancelKeys, NothingOwedPassesAndOurOwnKeysPassUntouched) {
    Keys keys;
    keys.monitor().setRecording(true);
    EXPECT_FALSE(keys.line.keyUp(0, returnKey));
    EXPECT_FALSE(keys.line.keyDown(1, returnKey, 0, false, GlobalKeyMonitor::ownProcessID()));
    EXPECT_FALSE(keys.line.keyUp(1.05, returnKey, 0, GlobalKeyMonitor::ownProcessID()));
    EXPECT_EQ(keys.commits, 0);
}

TEST(CommitCancelKeys, OurOwnMenuOrAListeningShortcutRecorderDisarmsUnlessAKeyUpIsOwed) {
    Keys keys;
    keys.monitor().setRecording(true);
    keys.monitor().ownUIActive = true;
    keys.monitor().refreshArmed();
    EXPECT_FALSE(keys.monitor().armed());
    EXPECT_FALSE(keys.line.keyDown(0, returnKey));
    EXPECT_FALSE(keys.line.keyUp(0.1, returnKey));
    keys.monitor().ownUIActive = false;
    keys.monitor().refreshArmed();
    EXPECT_TRUE(keys.line.keyDown(1, escape));
    keys.monitor().isSuspended = true;
    keys.monitor().refreshArmed();
    EXPECT_TRUE(keys.monitor().armed());  // the Escape release is owed
    EXPECT_TRUE(keys.line.keyDown(1.2, escape, 0, true));
    EXPECT_TRUE(keys.line.keyUp(1.3, escape));
    EXPECT_FALSE(keys.monitor().armed());
    EXPECT_FALSE(keys.line.keyDown(2, escape));
    EXPECT_EQ(keys.cancels, 1);
}

TEST(CommitCancelKeys, ACopyOverAStickyNoteIsSwallowedOnlyWhenTheOwnerCopied) {
    test::SettingsTestDomain domain;
    Keys keys;
    bool copies = true;
    int asked = 0;
    keys.monitor().onCopyKey = [&] {
        ++asked;
        return copies;
    };
    EXPECT_FALSE(keys.line.keyDown(0, cKey, command));  // no sticky notes: not armed
    EXPECT_EQ(asked, 0);
    keys.monitor().stickyCopyEnabled = true;
    keys.monitor().refreshArmed();
    EXPECT_TRUE(keys.line.keyDown(1, cKey, command));
    EXPECT_TRUE(keys.line.keyDown(1.4, cKey, command, true));
    EXPECT_TRUE(keys.line.keyUp(1.5, cKey, command));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::ranges::any_of(domain.newMessages("INFO"), [](const std::string& line) {
        return line == "key monitor: Ctrl+C over a sticky note — copied to the clipboard and the key was not passed on";
    }));
    EXPECT_FALSE(keys.line.keyDown(2, cKey, command | shift));
    EXPECT_FALSE(keys.line.keyUp(2.1, cKey, command | shift));
    copies = false;
    EXPECT_FALSE(keys.line.keyDown(3, cKey, command));
    EXPECT_FALSE(keys.line.keyUp(3.1, cKey, command));
    EXPECT_EQ(asked, 2);
    // Our own Ctrl+C (a paste strategy's copy) is never asked about.
    EXPECT_FALSE(keys.line.keyDown(4, cKey, command, false, GlobalKeyMonitor::ownProcessID()));
    EXPECT_EQ(asked, 2);
}

TEST(CommitCancelKeys, StartingOrStoppingTheTapForgetsTheOwedKeys) {
    Keys keys;
    keys.monitor().setRecording(true);
    EXPECT_TRUE(keys.line.keyDown(0, returnKey));
    EXPECT_EQ(keys.monitor().consumedKeyDowns(), 1);
    keys.monitor().stop();
    EXPECT_EQ(keys.monitor().consumedKeyDowns(), 0);
    EXPECT_FALSE(keys.monitor().hasFiredForRecording());
    ASSERT_TRUE(keys.monitor().start(false));
    EXPECT_TRUE(keys.line.keyDown(1, returnKey));
    EXPECT_EQ(keys.commits, 2);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
