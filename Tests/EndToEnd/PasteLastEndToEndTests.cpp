// Paste last dictation in the real program on a private X server without an accessibility bus: the
// hotkey types the newest dictation of the history, unchanged, into a GTK window in front.
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <future>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

TEST(PasteLastEndToEnd, TheHotkeyTypesTheNewestDictationIntoTheWindowInFront) {
    for (const char* program : {"openbox", "zenity", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
    BackgroundProgram windowManager({*programPath("openbox")});
    ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
    VarnoliHome varnoli;
    std::filesystem::create_directories(varnoli.home);
    // Newest first in the listing: a later copy that is no dictation does not hide the dictation.
    writeFile(varnoli.home / "history.jsonl", historyRow("older dictation", 1700000000000, "a", true) +
                                                  historyRow("said ünï 😀", 1700000001000, "b", true) +
                                                  historyRow("copied text", 1700000002000, "c", false));
    BackgroundVarnoli instance(varnoli, {}, display);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    ASSERT_TRUE(varnoli.waitForLog("registered hotkey 'ctrl+cmd+v'")) << readFile(varnoli.logFile);

    auto target = std::async(std::launch::async, [&] {
        return runProgram({*programPath("zenity"), "--entry", "--title=Paste target"}, display);
    });
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return runProgram({*programPath("xdotool"), "search", "--name", "Paste target"}, display).exitCode == 0;
    })) << "the GTK window never came up";
    runProgram({*programPath("xdotool"), "search", "--name", "Paste target", "windowactivate", "--sync"}, display);
    // The settings' Control+Command is Super+Ctrl on this keyboard.
    ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "super+ctrl+v"}, display).exitCode, 0);
    EXPECT_TRUE(varnoli.waitForLog("paste last: typing 10 chars")) << readFile(varnoli.logFile);
    EXPECT_TRUE(varnoli.waitForLog("home: first use of pasteLast")) << readFile(varnoli.logFile);
    // Enter once the text is in (pasted or typed, whichever the settings choose; the key events go
    // to the window in order): zenity prints what its field held.
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        const std::string log = readFile(varnoli.logFile);
        return log.find("[INFO] dictation: pasted ") != std::string::npos ||
               log.find("[INFO] dictation: typed ") != std::string::npos;
    })) << readFile(varnoli.logFile);
    ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "Return"}, display).exitCode, 0);
    ASSERT_EQ(target.wait_for(20s), std::future_status::ready);
    ProgramResult typed = target.get();
    EXPECT_EQ(typed.out, "said ünï 😀\n") << readFile(varnoli.logFile);
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
