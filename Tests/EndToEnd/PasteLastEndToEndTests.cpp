// Paste last dictation in the real program on a private X server without an accessibility bus: the
// hotkey types the newest dictation of the history, unchanged, into a GTK window in front.
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/LateClipboardReader.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
    varnoli.setupSeen();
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

// CopyQ, a clipboard manager, on the test's X server with a home of its own: like every manager,
// it fetches each new clipboard a moment after it changes.
class CopyQ {
public:
    CopyQ() {
        std::vector<std::string> argv = {"/usr/bin/env"};
        for (const auto& [name, value] : environment_) argv.push_back(name + "=" + value);
        argv.push_back(*programPath("copyq"));
        server_ = std::make_unique<BackgroundProgram>(argv);
    }
    // What `copyq <words>` answers.
    ProgramResult run(const std::vector<std::string>& words) const {
        std::vector<std::string> argv = {"/usr/bin/timeout", "20", *programPath("copyq")};
        argv.insert(argv.end(), words.begin(), words.end());
        return runProgram(argv, environment_);
    }
    // It starts watching the clipboard a moment after it answers, and takes no copy made before
    // then: texts are copied with xclip until it has taken one.
    bool waitUntilWatching() {
        int probes = 0;
        return VarnoliHome::waitFor([&] {
            const std::string probe = "probe " + std::to_string(++probes);
            probe_ = std::make_unique<BackgroundProgram>(
                std::vector<std::string>{"/bin/sh", "-c", "printf '" + probe + "' | xclip -selection clipboard -quiet"});
            return VarnoliHome::waitFor([&] { return run({"read", "0"}).out == probe; }, 2s);
        });
    }
    // Whether one of its items is the text.
    bool holds(const std::string& text) const {
        const int count = std::atoi(run({"count"}).out.c_str());
        for (int i = 0; i < count; ++i)
            if (run({"read", std::to_string(i)}).out == text) return true;
        return false;
    }

private:
    TempDir dir_;
    std::map<std::string, std::string> environment_ = {{"HOME", (dir_ / "home").string()},
                                                       {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                                       {"XDG_DATA_HOME", (dir_ / "data").string()},
                                                       {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                                                       {"XDG_RUNTIME_DIR", ownerOnlyFolder(dir_ / "runtime").string()},
                                                       {"QT_QPA_PLATFORM", "xcb"}};
    std::unique_ptr<BackgroundProgram> server_, probe_;
};

// The target fetches the text from the clipboard's owner whenever it gets to it, as X11 has it:
// an Xlib window that asks seconds after Ctrl+V, or twice (as a browser asks for the text, then
// for HTML), gets the dictation each time, not the secret the user had copied before (which comes
// back only afterwards), though a clipboard manager or a program that polls the clipboard fetched
// the dictation at once. So does each line of a dictation of several, and so does a program whose
// paste another of its processes reads (as Wine's desktop process reads for a Windows program),
// or that reads over a connection of its own beside its window's, or whose window does not name
// its process. A window that only asks which types there are has not taken the text: the
// dictation stays on the clipboard, and the message pill says so; one that asks after the 5 s it
// was given gets it from there, and the pill then says that it arrived.
TEST(PasteLastEndToEnd, TheClipboardComesBackOnlyAfterTheWindowHasTakenTheText) {
    for (const char* program : {"openbox", "xclip", "xdotool", "copyq"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    enum class Beside { copyq, poller };
    const std::string secret = "hunter2-SECRET-copyq1000", said = "said ünï 😀";
    struct Case {
        std::string name;
        std::vector<ClipboardAsk> asks;
        Beside beside;
        bool takesText;
        std::vector<std::string> lines = {"said ünï 😀"};
        bool namesProcess = true;
    };
    const std::vector<Case> cases = {
        {"three lines, another process of the program asks two seconds after each Ctrl+V, CopyQ running",
         {{2000ms, "UTF8_STRING", AskedBy::anotherProcess}}, Beside::copyq, true, {"line one ü", "line two", "line three"}},
        {"the window names no process, the program asks over a second connection, xclip polling",
         {{300ms, "UTF8_STRING", AskedBy::secondConnection}}, Beside::poller, true, {said}, false},
        {"asks a second late, CopyQ running", {{1000ms}}, Beside::copyq, true},
        {"asks two seconds late, CopyQ running", {{2000ms}}, Beside::copyq, true},
        {"asks at 0.3 s and 0.9 s, CopyQ running", {{300ms}, {900ms}}, Beside::copyq, true},
        {"asks two seconds late, xclip polling", {{2000ms}}, Beside::poller, true},
        {"asks only which types there are, CopyQ running", {{300ms, "TARGETS"}}, Beside::copyq, false},
        {"asks seven seconds late, CopyQ running", {{7000ms}}, Beside::copyq, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Xvfb x;
        ASSERT_TRUE(x.running()) << x.error();
        const std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
        BackgroundProgram windowManager({*programPath("openbox")});
        ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
        auto clipboard = [&] {
            return runProgram({"/usr/bin/timeout", "50", *programPath("xclip"), "-o", "-selection", "clipboard"}, display).out;
        };
        std::unique_ptr<CopyQ> copyq;
        if (c.beside == Beside::copyq) {
            copyq = std::make_unique<CopyQ>();
            ASSERT_TRUE(copyq->waitUntilWatching()) << "CopyQ takes no copy";
        }
        // What the user copied before: another program owns it, for as long as nobody copies.
        BackgroundProgram owner({"/bin/sh", "-c", "printf '" + secret + "' | xclip -selection clipboard -quiet"});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return clipboard() == secret; }));
        if (copyq) {
            ASSERT_TRUE(VarnoliHome::waitFor([&] { return copyq->run({"read", "0"}).out == secret; }));
        }
        std::unique_ptr<BackgroundProgram> poller;
        if (c.beside == Beside::poller)
            poller = std::make_unique<BackgroundProgram>(std::vector<std::string>{
                "/bin/sh", "-c", "while :; do xclip -o -selection clipboard >/dev/null 2>&1; sleep 0.25; done"});
        VarnoliHome varnoli;
        std::filesystem::create_directories(varnoli.home);
        varnoli.setupSeen();
        std::string dictation, quoted;  // the text, and as the history's JSON holds it
        for (const std::string& line : c.lines) {
            dictation += (dictation.empty() ? "" : "\n") + line;
            quoted += (quoted.empty() ? "" : "\\n") + line;
        }
        // Characters, as the log counts them: every byte but UTF-8's continuation bytes.
        const auto characters = std::to_string(std::count_if(dictation.begin(), dictation.end(), [](char byte) {
            return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
        }));
        writeFile(varnoli.home / "history.jsonl", historyRow(quoted, 1700000001000, "b", true));
        BackgroundVarnoli instance(varnoli, {}, display);
        ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
        ASSERT_TRUE(varnoli.waitForLog("registered hotkey 'ctrl+cmd+v'")) << readFile(varnoli.logFile);

        LateClipboardReader reader(x.display(), "Late reader", c.asks, c.namesProcess);
        ASSERT_TRUE(reader.running());
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            return runProgram({*programPath("xdotool"), "search", "--name", "Late reader", "windowactivate", "--sync"},
                              display).exitCode == 0;
        })) << "the reader's window never came up";
        ASSERT_EQ(runProgram({*programPath("xdotool"), "key", "super+ctrl+v"}, display).exitCode, 0);
        ASSERT_TRUE(reader.waitForPastes(1)) << readFile(varnoli.logFile);
        if (c.takesText) {
            std::vector<std::string> got;  // each line as often as the window asks for it
            for (const std::string& line : c.lines) got.insert(got.end(), c.asks.size(), line);
            ASSERT_TRUE(reader.waitForAnswers(got.size())) << readFile(varnoli.logFile);
            EXPECT_EQ(reader.answers(), got) << readFile(varnoli.logFile);
            EXPECT_TRUE(varnoli.waitForLog("[INFO] dictation: pasted " + characters + " chars")) << readFile(varnoli.logFile);
            EXPECT_EQ(clipboard(), secret);
            EXPECT_EQ(readFile(varnoli.logFile).find("did not ask for the pasted text"), std::string::npos);
        } else {
            EXPECT_TRUE(varnoli.waitForLog("did not ask for the pasted text within 5 s")) << readFile(varnoli.logFile);
            EXPECT_TRUE(VarnoliHome::waitFor([&] {
                return !visibleWindowNamed(x.display(), "^ⓘ Typing stopped — the rest is on the clipboard").empty();
            })) << readFile(varnoli.logFile);
            EXPECT_TRUE(varnoli.waitForLog("copied the remaining " + characters + " chars to the clipboard"))
                << readFile(varnoli.logFile);
            // A window that asks for the text after all gets it from the clipboard, and the user
            // learns that it arrived.
            const bool asksText = c.asks.front().target != "TARGETS";
            ASSERT_TRUE(reader.waitForAnswers(c.asks.size())) << readFile(varnoli.logFile);
            EXPECT_EQ(reader.answers(), std::vector<std::string>{asksText ? dictation : "(types)"});
            if (asksText) {
                EXPECT_TRUE(VarnoliHome::waitFor([&] {
                    return !visibleWindowNamed(x.display(), "The window took the text after all$").empty();
                })) << readFile(varnoli.logFile);
                EXPECT_TRUE(varnoli.waitForLog("took the pasted text after all")) << readFile(varnoli.logFile);
            }
            EXPECT_EQ(clipboard(), dictation);
            EXPECT_EQ(readFile(varnoli.logFile).find("dictation: pasted "), std::string::npos) << "no paste is claimed";
        }
        // The manager did fetch the dictation while it was on the clipboard.
        if (copyq) {
            EXPECT_TRUE(VarnoliHome::waitFor([&] { return copyq->holds(c.lines.front()); }));
        }
        EXPECT_EQ(instance.stop(), 0);
        // The dictation's row keeps the whole text: its lines, each on the clipboard for a while as
        // it was pasted, are no rows of their own (the next Paste last would type only the last).
        if (c.lines.size() > 1) {
            for (const std::string& line : c.lines)
                EXPECT_EQ(readFile(varnoli.home / "history.jsonl").find("\"text\":\"" + line + "\""), std::string::npos)
                    << line << " is a row of its own";
        }
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
