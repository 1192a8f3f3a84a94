// The voice keys on a real X server, typed with xdotool: the dictation hotkeys owner on the real
// keyboard tap and the real key grabs, a GTK entry in front; then the running program itself.
// Times come from the server's event stamps; the waits below only bound how long a test may hang.
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/GlobalHotkeys.h"
#include "Platform/MainQueue.h"
#include "Platform/QtTestSupport.h"
#include "Support/XKeyboard.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using Phase = DictationHotkeys::Phase;

void xdotool(const std::vector<std::string>& words) {
    std::vector<std::string> argv{*test::programPath("xdotool")};
    argv.insert(argv.end(), words.begin(), words.end());
    ASSERT_EQ(test::runProgram(argv).exitCode, 0);
}

// xdotool typing while our own loop runs, as the main thread of a running program would: a held
// key is then heard while it is held.
void xdotoolWhileRunning(const std::vector<std::string>& words) {
    std::vector<std::string> argv{*test::programPath("xdotool")};
    argv.insert(argv.end(), words.begin(), words.end());
    auto typing = std::async(std::launch::async, [argv] { return test::runProgram(argv); });
    ASSERT_TRUE(test::processEventsUntil([&] { return typing.wait_for(0s) == std::future_status::ready; }, 30s));
    ASSERT_EQ(typing.get().exitCode, 0);
}

class VoiceKeysOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xdotool"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        ASSERT_TRUE(test::letRightControlStandAlone());
        windowManager_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        ASSERT_TRUE(test::waitForWindowManager(xvfb_->display())) << "openbox does not manage the screen";
        app_ = test::makeGuiApplication("xcb");
        main_ = makeQtMainQueue();
        frontmost_ = makeSystemFrontmostApplication();
        desktopHotkeys_ = makeX11GlobalHotkeys(*main_);
        HotkeyManager::useService(desktopHotkeys_.get());

        owner_ = std::make_unique<DictationHotkeys>(GlobalKeyMonitor::desktop(*main_));
        owner_->legacyFastTrigger = "ctrl+alt+shift+d";
        owner_->phase = [this] { return phase_; };
        owner_->pressStyle = [this](RecordSlot slot) { return RecordSlots::press(slot, config_); };
        owner_->slotMode = [this](RecordSlot slot) { return RecordSlots::mode(slot, config_); };
        // A dictation controller of the test's own: a voice key toggles, a stop ends.
        owner_->onMode = [this](DictationMode mode, bool handsFree) {
            calls_.push_back("mode " + std::string(rawValue(mode)) + (handsFree ? " hands-free" : " held"));
            set(phase_ == Phase::idle ? Phase::recording : Phase::idle);
        };
        owner_->onStopAndProcess = [this] {
            calls_.push_back("stop");
            set(Phase::idle);
        };
        owner_->onCancel = [this] {
            calls_.push_back("cancel");
            set(Phase::idle);
        };
        owner_->onHoldPendingBegan = [this] { ++prewarms_; };
        owner_->onHoldPendingCancelled = [this] { --prewarms_; };
    }
    void TearDown() override {
        if (target_.valid()) {
            test::runProgram({*test::programPath("xdotool"), "key", "Escape"});
            test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; });
        }
        owner_.reset();
        HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);
        HotkeyManager::useService(nullptr);
        desktopHotkeys_.reset();
        frontmost_.reset();
        main_.reset();
        app_.reset();
        windowManager_.reset();
        xvfb_.reset();
    }

    void set(Phase phase) {
        phase_ = phase;
        owner_->syncRecordingState();
    }
    // Runs the loop until the owner made `count` calls in all.
    bool calls(size_t count) {
        return test::processEventsUntil([&] { return calls_.size() >= count; }, 10s);
    }

    test::TempDir logs_;
    test::ScopedEnv logDir_{"VARNOLI_LOG_DIR", logs_.path().string()};
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::BackgroundProgram> windowManager_;
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<MainQueue> main_;
    std::unique_ptr<FrontmostApplication> frontmost_;
    std::unique_ptr<GlobalHotkeys> desktopHotkeys_;
    std::unique_ptr<DictationHotkeys> owner_;
    std::future<test::ProgramResult> target_;
    Config config_;
    Phase phase_ = Phase::idle;
    std::vector<std::string> calls_;
    int prewarms_ = 0;
};

TEST_F(VoiceKeysOnX11, RightCtrlGesturesAndARegisteredCombinationReachTheOwnersCallbacks) {
    owner_->registerHotkeys(config_);
    owner_->applyKeyMonitorSetting(config_, false, true);
    ASSERT_TRUE(owner_->keyMonitorActive);

    // A double tap of Right Ctrl: a hands-free dictation in the voice keys' mode.
    xdotoolWhileRunning({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
    ASSERT_TRUE(calls(1));
    EXPECT_EQ(calls_, std::vector<std::string>{"mode format hands-free"});
    EXPECT_EQ(phase_, Phase::recording);
    EXPECT_EQ(prewarms_, 0);  // each possible hold was called off again

    // One press of Right Ctrl, half a second later, stops it through the controller's toggle.
    xdotoolWhileRunning({"sleep", "0.5", "keydown", "Control_R", "sleep", "0.05", "keyup", "Control_R"});
    ASSERT_TRUE(calls(2));
    EXPECT_EQ(calls_[1], "mode format hands-free");
    EXPECT_EQ(phase_, Phase::idle);

    // Held for 0.6 s: recording while held, stopped on release.
    xdotoolWhileRunning({"keydown", "Control_R", "sleep", "0.6", "keyup", "Control_R"});
    ASSERT_TRUE(calls(4));
    EXPECT_EQ(std::vector<std::string>(calls_.begin() + 2, calls_.end()),
              (std::vector<std::string>{"mode format held", "stop"}));

    // The translate slot's combination (⌃⌥T: Super+Alt+T here) and the built-in one.
    xdotoolWhileRunning({"key", "super+alt+t"});
    ASSERT_TRUE(calls(5));
    EXPECT_EQ(calls_[4], "mode translate hands-free");
    xdotoolWhileRunning({"key", "super+alt+shift+d"});
    ASSERT_TRUE(calls(6));
    EXPECT_EQ(calls_[5], "mode fast hands-free");
    EXPECT_EQ(phase_, Phase::idle);
}

TEST_F(VoiceKeysOnX11, WhileArmedReturnIsSwallowedFromTheApplicationAndReachesItOnceDisarmed) {
    owner_->registerHotkeys(config_);
    owner_->applyKeyMonitorSetting(config_, false, true);
    ASSERT_TRUE(owner_->keyMonitorActive);
    target_ = std::async(std::launch::async, [] {
        return test::runProgram({*test::programPath("zenity"), "--entry", "--title=Dictation target", "--text=Type"});
    });
    ASSERT_TRUE(test::processEventsUntil([&] {
        auto front = frontmost_->current();
        return front && front->windowClass && *front->windowClass == "Zenity";
    }, 20s)) << "the GTK window never became active";
    xdotoolWhileRunning({"type", "hello"});

    // A dictation records: Return commits it and never reaches the entry.
    set(Phase::recording);
    ASSERT_TRUE(owner_->keyMonitor().armed());
    xdotoolWhileRunning({"key", "Return"});
    ASSERT_TRUE(calls(1));
    EXPECT_EQ(calls_, std::vector<std::string>{"stop"});
    EXPECT_FALSE(test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; }, 1s))
        << "the entry got the Return";
    EXPECT_FALSE(owner_->keyMonitor().armed());

    // Disarmed: the next Return reaches the entry, which answers with what it holds.
    xdotoolWhileRunning({"key", "Return"});
    ASSERT_TRUE(test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; }, 15s));
    test::ProgramResult result = target_.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello\n");
    EXPECT_EQ(calls_.size(), 1u);
}

// The running program: the owner is wired in by the application delegate, its tap is installed,
// and the voice keys reach the dictation service's stand-in, all in the log.
TEST(VoiceKeysInTheRunningProgram, RightCtrlAndTheTranslateKeyAreHeardAndLogged) {
    if (!test::Xvfb::installed() || !test::programInstalled("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    ASSERT_TRUE(test::letRightControlStandAlone());
    test::VarnoliHome varnoli;
    // A user who has been through the setup assistant: on a first run the voice keys wait for it.
    std::filesystem::create_directories(varnoli.dir / "config/varnoli");
    test::writeFile(varnoli.dir / "config/varnoli/jp.varnoli.app.json", R"({"setup_assistant_seen_revision": 1})");
    test::BackgroundVarnoli instance(varnoli, {}, {{"DISPLAY", x.display()}, {"TEBRIN_DEBUG", "1"}});
    ASSERT_TRUE(varnoli.waitForLog("key monitor: event tap installed (accessibility_granted=true)"))
        << test::readFile(varnoli.logFile) << instance.standardError();
    ASSERT_TRUE(varnoli.waitForLog("registered hotkey 'ctrl+alt+t'"));

    xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Control_R", "keyup", "Control_R"});
    EXPECT_TRUE(varnoli.waitForLog("key monitor: double-tap gesture completed (key fn) — firing"));
    // No sound server here: the voice key reaches the recorder, which finds none to record from.
    EXPECT_TRUE(varnoli.waitForLog("dictation hotkey format -> recorder_failed"));

    xdotool({"sleep", "0.7", "keydown", "Control_R", "sleep", "0.6", "keyup", "Control_R"});
    EXPECT_TRUE(varnoli.waitForLog("key monitor: hold gesture engaged (key fn) — firing"));
    EXPECT_TRUE(varnoli.waitForLog("recorder: prewarm failed (the sound server does not answer)"));
    EXPECT_TRUE(varnoli.waitForLog("key monitor: hold gesture released (key fn) — firing"));

    xdotool({"key", "super+alt+t"});
    EXPECT_TRUE(varnoli.waitForLog("dictation hotkey translate -> recorder_failed"));
    // Nothing typed elsewhere is named in the log.
    EXPECT_EQ(test::readFile(varnoli.logFile).find("keycode"), std::string::npos);
    EXPECT_EQ(instance.stop(), 0);
    EXPECT_TRUE(varnoli.waitForLog("key monitor: event tap removed"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
