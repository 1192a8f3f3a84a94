// Paste last dictation in the real program on a private X server without an accessibility bus: the
// hotkey types the newest dictation of the history, unchanged, into a GTK window in front.
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/LateClipboardReader.h"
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

// The target fetches the text from the clipboard's owner whenever it gets to it, as X11 has it:
// an Xlib window that asks a second after Ctrl+V still gets the dictation, not the clipboard the
// user had before (which comes back only afterwards); a window that never asks leaves the
// dictation on the clipboard, and the message pill says so.
TEST(PasteLastEndToEnd, TheClipboardComesBackOnlyAfterTheWindowHasTakenTheText) {
    for (const char* program : {"openbox", "xclip", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        std::string name;
        std::optional<std::chrono::milliseconds> askAfter;
    };
    for (const Case& c : {Case{"asks a second late", 1000ms}, Case{"never asks", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        Xvfb x;
        ASSERT_TRUE(x.running()) << x.error();
        const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
        BackgroundProgram windowManager({*programPath("openbox")});
        ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
        auto clipboard = [&] {
            return runProgram({"/usr/bin/timeout", "50", *programPath("xclip"), "-o", "-selection", "clipboard"}, display).out;
        };
        // What the user copied before: another program owns it.
        BackgroundProgram owner({"/bin/sh", "-c", "printf 'secret copied before' | xclip -selection clipboard -loops 5 -quiet"});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return clipboard() == "secret copied before"; }));
        VarnoliHome varnoli;
        std::filesystem::create_directories(varnoli.home);
        writeFile(varnoli.home / "history.jsonl", historyRow("said ünï 😀", 1700000001000, "b", true));
        BackgroundVarnoli instance(varnoli, {}, display);
        ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
        ASSERT_TRUE(varnoli.waitForLog("registered hotkey 'ctrl+cmd+v'")) << readFile(varnoli.logFile);

        LateClipboardReader reader(x.display(), "Late reader", c.askAfter);
        ASSERT_TRUE(reader.running());
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            return runProgram({*programPath("xdotool"), "search", "--name", "Late reader", "windowactivate", "--sync"},
                              display).exitCode == 0;
        })) << "the reader's window never came up";
        ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "super+ctrl+v"}, display).exitCode, 0);
        ASSERT_TRUE(reader.waitForPastes(1)) << readFile(varnoli.logFile);
        if (c.askAfter) {
            ASSERT_TRUE(reader.waitForTexts(1)) << readFile(varnoli.logFile);
            EXPECT_EQ(reader.texts(), std::vector<std::string>{"said ünï 😀"}) << readFile(varnoli.logFile);
            EXPECT_TRUE(varnoli.waitForLog("[INFO] dictation: pasted 10 chars")) << readFile(varnoli.logFile);
            EXPECT_EQ(clipboard(), "secret copied before");
        } else {
            EXPECT_TRUE(varnoli.waitForLog("did not ask for the pasted text within 5 s"))
                << readFile(varnoli.logFile);
            std::string pill;
            EXPECT_TRUE(VarnoliHome::waitFor([&] {
                return !(pill = visibleWindowNamed(x.display(), "^ⓘ Typing stopped — the rest is on the clipboard")).empty();
            })) << readFile(varnoli.logFile);
            EXPECT_TRUE(varnoli.waitForLog("copied the remaining 10 chars to the clipboard")) << readFile(varnoli.logFile);
            EXPECT_EQ(clipboard(), "said ünï 😀");
            EXPECT_TRUE(reader.texts().empty());
            EXPECT_EQ(readFile(varnoli.logFile).find("dictation: pasted "), std::string::npos) << "no paste is claimed";
        }
        EXPECT_EQ(instance.stop(), 0);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
