// The history popup of the real program on a private X server with openbox: opened by the control
// word and the hotkey, narrowed by typing, pasting into a real GTK window (zenity prints what it
// got), closing with Escape or a click elsewhere, and its place kept across a restart.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/HistoryLine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace varnoli::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* popupTitle = "Clipboard History";

ClipEntry textRow(const std::string& text, int64_t tsms, bool dictation = false) {
    ClipEntry row;
    row.kind = "text";
    row.cid = ContentID::text(text);
    row.text = text;
    row.tsms = tsms;
    row.owner = "";
    row.uid = "00000000-0000-4000-8000-0000000" + std::to_string(10000 + tsms % 10000);
    if (dictation) row.bundleId = "jp.varnoli.app";
    return row;
}

// Oldest first; listed newest first: "plain newest", "カタカナ の メモ", "ＦＵＬＬ ｗｉｄｔｈ text",
// "Grüße aus München" (the dictation only behind its filter).
void seed(const VarnoliHome& home) {
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    std::string lines;
    HistoryLine::encode(textRow("Grüße aus München", now - 5000), lines);
    HistoryLine::encode(textRow("ＦＵＬＬ ｗｉｄｔｈ text", now - 4000), lines);
    HistoryLine::encode(textRow("spoken words", now - 3500, true), lines);
    HistoryLine::encode(textRow("カタカナ の メモ", now - 3000), lines);
    HistoryLine::encode(textRow("plain newest", now - 2000), lines);
    fs::create_directories(home.home);
    writeFile(home.home / "history.jsonl", lines);
}

class PopupDesktop {
public:
    Xvfb x;
    std::map<std::string, std::string> env{{"DISPLAY", x.display()}};
    std::unique_ptr<BackgroundProgram> windowManager;

    bool start() {
        if (!x.running()) return false;
        windowManager = std::make_unique<BackgroundProgram>(std::vector<std::string>{*programPath("openbox")});
        return VarnoliHome::waitFor([&] { return xdo({"search", "--class", "openbox"}).exitCode >= 0; });
    }
    ProgramResult xdo(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, env);
    }
    std::string activeName() const {
        auto r = xdo({"getactivewindow", "getwindowname"});
        return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "";
    }
    // The window manager names it active and the X server gives it the keyboard.
    bool waitForActive(const std::string& name) const {
        return VarnoliHome::waitFor(
            [&] {
                auto focus = xdo({"getwindowfocus", "getwindowname"});
                return activeName() == name && focus.out.substr(0, focus.out.find('\n')) == name;
            },
            std::chrono::seconds(10));
    }
    bool popupVisible() const { return xdo({"search", "--onlyvisible", "--name", popupTitle}).exitCode == 0; }
};

// zenity --entry in front; what it prints when it closes lands in a file.
class Zenity {
public:
    Zenity(const PopupDesktop& desktop, const fs::path& out)
        : out_(out), program_({"/bin/sh", "-c", "DISPLAY=" + desktop.x.display() + " zenity --entry --title=Target > " + out.string() +
                                                    " 2>/dev/null"}) {}
    std::string printed() const {
        std::string text;
        VarnoliHome::waitFor([&] { return !(text = readFile(out_)).empty(); }, std::chrono::seconds(10));
        return text;
    }

private:
    fs::path out_;
    BackgroundProgram program_;
};

bool installed() {
    return Xvfb::installed() && programInstalled("xdotool") && programInstalled("openbox") && programInstalled("zenity");
}

TEST(PopupEndToEnd, PastesTheChosenRowIntoTheWindowInFront) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or zenity is not installed";
    PopupDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.x.error();
    VarnoliHome varnoli;
    seed(varnoli);
    BackgroundVarnoli instance(varnoli, {}, desktop.env);
    ASSERT_TRUE(varnoli.waitForLog("hotkey: registered")) << instance.standardError();

    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> keys;  // typed into the popup, after it opened
        std::string pasted;
    };
    const std::vector<Case> cases = {
        {"Return pastes the first row", {{"key", "Return"}}, "plain newest"},
        {"Ctrl+2 pastes the second row", {{"key", "ctrl+2"}}, "カタカナ の メモ"},
        {"Down Down Return: the third", {{"key", "Down"}, {"key", "Down"}, {"key", "Return"}}, "ＦＵＬＬ ｗｉｄｔｈ text"},
        {"a query without accents", {{"type", "munchen"}, {"key", "Return"}}, "Grüße aus München"},
        {"a query in half-width letters finds full-width text", {{"type", "full width"}, {"key", "Return"}},
         "ＦＵＬＬ ｗｉｄｔｈ text"},
        {"the dictation filter", {{"key", "ctrl+r"}, {"key", "Return"}}, "spoken words"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zenity zenity(desktop, varnoli.dir / ("zenity-" + std::to_string(++n)));
        ASSERT_TRUE(desktop.waitForActive("Target"));
        ASSERT_EQ(desktop.xdo({"key", "ctrl+shift+v"}).exitCode, 0);
        ASSERT_TRUE(desktop.waitForActive(popupTitle)) << readFile(varnoli.logFile);
        for (auto words : c.keys) {
            if (words[0] == "type") words.insert(words.begin() + 1, {"--delay", "40"});
            ASSERT_EQ(desktop.xdo(words).exitCode, 0);
        }
        // The window in front gets the focus back and receives the row; then it closes and prints it.
        ASSERT_TRUE(desktop.waitForActive("Target"));
        EXPECT_FALSE(desktop.popupVisible());
        std::string pastedLine = "paste: ⌘V → ";
        ASSERT_TRUE(VarnoliHome::waitFor([&] {
            std::string log = readFile(varnoli.logFile);
            size_t count = 0;
            for (size_t at = log.find(pastedLine); at != std::string::npos; at = log.find(pastedLine, at + 1)) ++count;
            return count >= size_t(n);
        })) << readFile(varnoli.logFile);
        ASSERT_EQ(desktop.xdo({"key", "Return"}).exitCode, 0);
        EXPECT_EQ(zenity.printed(), c.pasted + "\n");
    }
    EXPECT_EQ(instance.stop(), 0);
}

TEST(PopupEndToEnd, EscapeAndAClickElsewhereCloseItAndItsPlaceSurvivesARestart) {
    if (!installed()) GTEST_SKIP() << "Xvfb, xdotool, openbox or zenity is not installed";
    PopupDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.x.error();
    VarnoliHome varnoli;
    seed(varnoli);
    Zenity zenity(desktop, varnoli.dir / "zenity");
    ASSERT_TRUE(desktop.waitForActive("Target"));
    auto instance = std::make_unique<BackgroundVarnoli>(varnoli, std::vector<std::string>{}, desktop.env);
    ASSERT_TRUE(waitUntilServing(varnoli.socketPath)) << instance->standardError();

    // `varnoli show` opens it over the window in front; Escape gives the keyboard back.
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle)) << readFile(varnoli.logFile);
    ASSERT_EQ(desktop.xdo({"key", "Escape"}).exitCode, 0);
    EXPECT_TRUE(desktop.waitForActive("Target"));
    EXPECT_FALSE(desktop.popupVisible());

    // A click on another window hides it (the window moved out from under the popup first).
    auto target = desktop.xdo({"search", "--name", "^Target$"});
    ASSERT_EQ(target.exitCode, 0);
    std::string targetId = target.out.substr(0, target.out.find('\n'));
    ASSERT_EQ(desktop.xdo({"windowmove", "--sync", targetId, "0", "0"}).exitCode, 0);
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle));
    ASSERT_EQ(desktop.xdo({"mousemove", "--window", targetId, "10", "10", "click", "1"}).exitCode, 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !desktop.popupVisible(); }, std::chrono::seconds(10)));

    // Moved by the user, it opens there again after a restart.
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle));
    auto popup = desktop.xdo({"search", "--onlyvisible", "--name", popupTitle});
    std::string popupId = popup.out.substr(0, popup.out.find('\n'));
    ASSERT_EQ(desktop.xdo({"windowmove", "--sync", popupId, "100", "80"}).exitCode, 0);
    auto settings = varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return readFile(settings).find("SorvenClipSearchFrame") != std::string::npos; }))
        << readFile(settings);
    auto geometry = [&] {
        auto r = desktop.xdo({"search", "--onlyvisible", "--name", popupTitle, "getwindowgeometry"});
        return r.out.substr(r.out.find("Position"), r.out.find(" (screen") - r.out.find("Position"));
    };
    std::string before = geometry();
    ASSERT_EQ(desktop.xdo({"key", "Escape"}).exitCode, 0);
    EXPECT_EQ(instance->stop(), 0);

    instance = std::make_unique<BackgroundVarnoli>(varnoli, std::vector<std::string>{}, desktop.env);
    ASSERT_TRUE(waitUntilServing(varnoli.socketPath)) << instance->standardError();
    ASSERT_EQ(varnoli.run({"show"}, desktop.env).exitCode, 0);
    ASSERT_TRUE(desktop.waitForActive(popupTitle));
    EXPECT_EQ(geometry(), before);
    EXPECT_EQ(before, "Position: 100,80");
    EXPECT_EQ(instance->stop(), 0);
}

}  // namespace
}  // namespace varnoli::test
