// The key recorders of the running program on a private X server, driven as a user would: the
// basic page's history key is pressed over the accessibility bus and given keys with xdotool,
// and the popup hotkey the instance grabs follows what was recorded.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

class KeyRecorderOnTheBus : public test::AccessibilityBusDesktop {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    static size_t count(const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }
};

TEST_F(KeyRecorderOnTheBus, TheBasicPagesHistoryKeyRecordsWhatTheGrabThenFires) {
    test::VarnoliHome home;
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_TRUE(home.waitForLog("hotkey: registered keyCode=9 modifiers=768"));
    // A fresh home is in basic mode: the basic page opens, with the history key's recorder.
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    const std::string recorder = "Show Clipboard History";
    const std::string listening = "shows:" + recorder + "=Type a shortcut…";
    // While it records, Ctrl+Shift+V reaches the recorder, not the popup; Escape ends recording
    // with nothing changed; then Ctrl+Alt+Y is recorded. (One client does it all: the accessibility
    // bus is slow to take a new client while the window answers the last one.)
    auto driven = drive({"shows:" + recorder + "=Ctrl+Shift+V", "press-shown:" + recorder, listening,
                         "keys:ctrl+shift+v", "shows:" + recorder + "=Ctrl+Shift+V", "press-shown:" + recorder,
                         listening, "keys:Escape", "shows:" + recorder + "=Ctrl+Shift+V",
                         "press-shown:" + recorder, listening, "keys:ctrl+alt+y",
                         "shows:" + recorder + "=Ctrl+Alt+Y"});
    ASSERT_EQ(driven.exitCode, 0) << driven.err;
    // Each recording gave the grab back when it ended, and the popup never opened meanwhile.
    const std::string log = test::readFile(home.logFile);
    const size_t escaped = log.find("hotkey: registered keyCode=16");
    EXPECT_GE(count(log.substr(0, escaped), "hotkey: registered keyCode=9 modifiers=768"), 3u) << log;
    EXPECT_EQ(count(log, "hotkey: fired"), 0u);

    const auto settings = home.dir / "config/varnoli/jp.varnoli.app.json";
    ASSERT_TRUE(home.waitFor([&] { return test::readFile(settings).find("hotKeyModifiers") != std::string::npos; }));
    const auto stored = nlohmann::json::parse(test::readFile(settings));
    EXPECT_EQ(stored["hotKeyKeyCode"], 16);
    EXPECT_EQ(stored["hotKeyModifiers"], 2304);
    ASSERT_TRUE(home.waitForLog("hotkey: registered keyCode=16 modifiers=2304")) << test::readFile(home.logFile);

    auto keys = [&](const std::string& combination) {
        return test::runProgram({*test::programPath("xdotool"), "key", combination}).exitCode;
    };
    ASSERT_EQ(keys("ctrl+alt+y"), 0);
    ASSERT_TRUE(home.waitForLog("hotkey: fired")) << test::readFile(home.logFile);
    // Ctrl+Shift+V no longer fires: the next Ctrl+Alt+Y is the second firing, and nothing came between.
    ASSERT_EQ(keys("ctrl+shift+v"), 0);
    ASSERT_EQ(keys("ctrl+alt+y"), 0);
    ASSERT_TRUE(home.waitFor([&] { return count(test::readFile(home.logFile), "hotkey: fired") >= 2; }));
    EXPECT_EQ(count(test::readFile(home.logFile), "hotkey: fired"), 2u);
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

TEST_F(KeyRecorderOnTheBus, AnotherWindowInFrontEndsRecordingAndGivesTheGrabBack) {
    test::VarnoliHome home;
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_TRUE(home.waitForLog("hotkey: registered keyCode=9 modifiers=768"));
    // The other window is up before the settings window opens in front of it.
    startZenity({"--info", "--title=Elsewhere", "--text=Another window"});
    ASSERT_TRUE(home.waitFor([] {
        return test::runProgram({*test::programPath("xdotool"), "search", "--name", "^Elsewhere$"}).exitCode == 0;
    }));
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    const std::string recorder = "Show Clipboard History";
    auto driven = drive({"shows:" + recorder + "=Ctrl+Shift+V", "press-shown:" + recorder,
                         "shows:" + recorder + "=Type a shortcut…", "activate:Elsewhere",
                         "shows:" + recorder + "=Ctrl+Shift+V"});
    ASSERT_EQ(driven.exitCode, 0) << driven.err;
    // Recording gave the grab back when the window went behind: the key opens the popup again.
    ASSERT_TRUE(home.waitFor([&] {
        return count(test::readFile(home.logFile), "hotkey: registered keyCode=9 modifiers=768") >= 2;
    })) << test::readFile(home.logFile);
    ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "ctrl+shift+v"}).exitCode, 0);
    ASSERT_TRUE(home.waitForLog("hotkey: fired")) << test::readFile(home.logFile);
    EXPECT_EQ(test::readFile(home.dir / "config/varnoli/jp.varnoli.app.json").find("hotKeyKeyCode"), std::string::npos);
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

TEST_F(KeyRecorderOnTheBus, ADictationKeyTakenFromTheTrimShortcutMovesItOnlyWhenAskedTo) {
    test::VarnoliHome home;
    const auto settings = home.dir / "config/varnoli/jp.varnoli.app.json";
    std::filesystem::create_directories(settings.parent_path());
    // Advanced mode, the hold-to-talk key on Ctrl+Alt+P (the first row, in sight without scrolling) and
    // the trim transform on Ctrl+Alt+Y.
    test::writeFile(settings, nlohmann::json{{"settings_window_mode", "advanced"},
                                             {"voice_key_hold", "alt+cmd+p"},
                                             {"transformTrimKeyCode", 16},
                                             {"transformTrimModifiers", 2304}}
                                  .dump(2));
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    // The hold key's pop-up names its key; its last item records a new one, which the keys give.
    // Cancel stores nothing (the pop-up names the old key again), then Move stores both keys in one
    // save. (One client does it all: the bus is slow to take a new one while the window answers.)
    const std::vector<std::string> record = {"click-combo:Ctrl+Alt+P", "keys:End", "keys:Return", "keys:ctrl+alt+y",
                                             "wait-button:Move"};
    std::vector<std::string> steps = {"select:Shortcuts"};
    steps.insert(steps.end(), record.begin(), record.end());
    steps.push_back("press-shown:Cancel");
    steps.insert(steps.end(), record.begin(), record.end());
    steps.push_back("press-shown:Move");
    const auto driven = drive(steps);
    ASSERT_EQ(driven.exitCode, 0) << driven.err << test::readFile(home.logFile);
    ASSERT_TRUE(home.waitForLog("hotkeys: moving ")) << test::readFile(home.logFile);
    ASSERT_TRUE(home.waitFor([&] { return test::readFile(settings).find("alt+cmd+y") != std::string::npos; }));
    EXPECT_EQ(count(test::readFile(home.logFile), "hotkeys: moving "), 1u);  // the cancelled one moved nothing
    const auto stored = nlohmann::json::parse(test::readFile(settings));
    EXPECT_EQ(stored["voice_key_hold"], "alt+cmd+y");
    EXPECT_EQ(stored.value("transformTrimKeyCode", 0), 0);
    EXPECT_EQ(stored.value("transformTrimModifiers", 0), 0);
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
