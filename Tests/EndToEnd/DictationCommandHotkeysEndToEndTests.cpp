// The dictation command hotkeys of the real program on a private X server: each fires when the key
// the settings show for it is pressed. The stored "ctrl" is the settings' Control key, which this
// desktop calls Super ("ctrl+alt+r" reads "Super+Alt+R"), so it is Super+Alt+R that reaches the
// add-word command; Ctrl+Alt+R is the stored "cmd+alt+r".
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"
#include "tebrin/Input/HotkeyManager.h"

#include <gtest/gtest.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

struct CommandKey {
    const char* stored;    // the default of the setting
    const char* shown;     // what the settings and hints show
    const char* pressed;   // the same key for xdotool
    const char* logged;    // what the command logs when it runs
};

TEST(DictationCommandHotkeysEndToEnd, EachCommandFiresOnTheKeyTheSettingsShow) {
    for (const char* program : {"openbox", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
    BackgroundProgram windowManager({*programPath("openbox")});
    ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
    VarnoliHome varnoli;
    BackgroundVarnoli instance(varnoli, {}, display);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();

    const CommandKey keys[] = {
        {"ctrl+alt+r", "Super+Alt+R", "super+alt+r", "add_word"},
        {"ctrl+alt+s", "Super+Alt+S", "super+alt+s", "sticky hotkey: armed next dictation"},
    };
    for (const CommandKey& key : keys) {
        SCOPED_TRACE(key.stored);
        EXPECT_EQ(HotkeyManager::displayString(key.stored), key.shown);
        ASSERT_TRUE(varnoli.waitForLog("registered hotkey '" + std::string(key.stored) + "'")) << readFile(varnoli.logFile);
        ASSERT_EQ(readFile(varnoli.logFile).find(key.logged), std::string::npos);
        ASSERT_EQ(runProgram({*programPath("xdotool"), "key", key.pressed}, display).exitCode, 0);
        EXPECT_TRUE(varnoli.waitForLog(key.logged)) << readFile(varnoli.logFile);
    }
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
