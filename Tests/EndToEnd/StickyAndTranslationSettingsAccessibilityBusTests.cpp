// The sticky-notes and translation panes of the running program, driven over the accessibility bus
// as an assistive tool would: a note closed on the screen raises the pane's count of closed notes,
// Reopen All shows it again where it stood, and deleting them asks first and then empties the trash
// file; a stored "EN" selects English, the pane says this computer cannot translate, and an account
// notice that reloads the pane while the translation prompt holds unsaved typing keeps that typing.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <map>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using nlohmann::json;

class StickyAndTranslationPanesOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(home.dir / "config" / "varnoli");
        fs::create_directories(home.home);
        fs::create_directories(home.dir / "user");
    }
    void writeSettings(const json& values) const {
        json all = values;
        all["settings_window_mode"] = "advanced";
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json", all.dump());
    }
    std::unique_ptr<test::BackgroundVarnoli> start() {
        auto varnoli = std::make_unique<test::BackgroundVarnoli>(
            home, std::vector<std::string>{},
            std::map<std::string, std::string>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                               {"TEBRIN_DEBUG", "1"},
                                               {"HOME", (home.dir / "user").string()}});
        EXPECT_TRUE(test::waitUntilLaunched(home)) << varnoli->standardError();
        return varnoli;
    }
    test::ProgramResult xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *test::programPath("xdotool"));
        return test::runProgram(words);
    }
    using Geometry = std::array<int, 4>;  // x, y, width, height
    // The program's visible windows with their geometry.
    std::map<std::string, Geometry> visibleWindows() const {
        std::map<std::string, Geometry> windows;
        for (const test::ShownWindow& window : test::visibleWindowsOfClass(xvfb_->display(), "varnoli"))
            windows[window.id] = {window.x, window.y, window.width, window.height};
        return windows;
    }
    // The id and geometry of the program's one visible window (before the settings window opens:
    // the note).
    std::optional<std::pair<std::string, Geometry>> onlyWindow() const {
        std::optional<std::pair<std::string, Geometry>> box;
        test::VarnoliHome::waitFor([&] {
            const auto windows = visibleWindows();
            if (windows.size() != 1) return false;
            box = *windows.begin();
            return box->second[2] > 0 && box->second[3] > 0;
        });
        return box;
    }
    // Whether a visible window of the program stands at this place with this size.
    bool shownAt(const Geometry& geometry) const {
        for (const auto& [id, shown] : visibleWindows())
            if (shown == geometry) return true;
        return false;
    }
    // Closes the note with the close button that shows while the pointer is over it. The settings
    // window may cover the note: it is raised first.
    void closeNote(const std::pair<std::string, Geometry>& note) const {
        const auto& [x, y, width, height] = note.second;
        xdotool({"windowraise", note.first});
        xdotool({"mousemove", std::to_string(x + width - 20), std::to_string(y + 20), "click", "1"});
    }
    std::string log() const { return test::readFile(home.logFile); }
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    static std::string closedLine(int count) { return "Closed notes: " + std::to_string(count) + " ("; }

    test::VarnoliHome home;
};

TEST_F(StickyAndTranslationPanesOnTheBus, ANoteClosedOnScreenRaisesTheCountReopenAllShowsItAgainAndDeletingEmptiesTheTrash) {
    writeSettings({{"sticky_mode", "always"}});
    const json note = {{"id", "6F1C2B3A-0D4E-4F50-8A6B-7C8D9E0F1A2B"},
                       {"text", "a note to close"},
                       {"createdAtMs", 1765700000000},
                       {"colorPreset", "standard"},
                       {"pinned", false},
                       {"screenKey", ""},
                       {"normalizedOrigin", {{"x", 0.1}, {"y", 0.5}}},
                       {"size", {{"width", 280}, {"height", 120}}}};
    test::writeFile(home.home / "sticky-notes.json", json{{"notes", {note}}, {"version", 1}}.dump());
    auto varnoli = start();
    ASSERT_TRUE(home.waitForLog("sticky-notes: restored 1 note(s)")) << log();
    const auto box = onlyWindow();
    ASSERT_TRUE(box) << log();

    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    auto shown = drive({"select:Sticky notes", "wait-label:" + closedLine(0)});
    ASSERT_EQ(shown.exitCode, 0) << shown.err << log();

    // The pane follows the close without a reload.
    closeNote(*box);
    auto closed = drive({"wait-label:" + closedLine(1)});
    ASSERT_EQ(closed.exitCode, 0) << closed.err << log();
    const fs::path trash = home.home / "sticky-notes-trash.json";
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return test::readFile(trash).find("a note to close") != std::string::npos; }));
    EXPECT_FALSE(shownAt(box->second));

    // Reopen All puts the note back on the screen where it stood, and the count back to none.
    auto reopened = drive({"press-shown:Reopen All", "wait-label:" + closedLine(0)});
    ASSERT_EQ(reopened.exitCode, 0) << reopened.err << log();
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return shownAt(box->second); })) << log();
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return test::readFile(trash).find("a note to close") == std::string::npos; }));
    // The two files are written one after the other: the notes file may still be on its way.
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] {
        return test::readFile(home.home / "sticky-notes.json").find("a note to close") != std::string::npos;
    })) << test::readFile(home.home / "sticky-notes.json");

    // Closed again, for the deletion.
    closeNote(*box);
    closed = drive({"wait-label:" + closedLine(1)});
    ASSERT_EQ(closed.exitCode, 0) << closed.err << log();
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return test::readFile(trash).find("a note to close") != std::string::npos; }));

    // Deleting asks first, then empties the trash file.
    auto deleted = drive({"press-shown:" + std::string("Delete All…"),
                          "wait-label:" + std::string("Delete the closed notes?"),
                          "press-named:Delete",
                          "wait-label:" + closedLine(0)});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err << log();
    EXPECT_TRUE(home.waitForLog("sticky-notes: emptied the closed notes")) << log();
    EXPECT_EQ(json::parse(test::readFile(trash))["notes"], json::array());
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

TEST_F(StickyAndTranslationPanesOnTheBus, StoredENSelectsEnglishAndAnAccountNoticeKeepsPromptTyping) {
    // An origin that is none makes Sign In fail at once, which is still a notice of the account.
    writeSettings({{"output_language", "EN"}, {"spoken_language", "ja"}, {"brindlex_origin", "not an origin"}});
    auto varnoli = start();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    const std::string promptGroup = "Translation Prompt";
    auto shown = drive({"select:Translation",
                        "wait-label:Translating on this computer needs the on-device language model, which is not downloaded yet.",
                        "names"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err << log();
    EXPECT_THAT(shown.out, HasSubstr("combo box: English (en)\n"));
    EXPECT_EQ(json::parse(test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json"))["output_language"], "EN");

    // Typing, the account's notice (Sign In pressed on the hidden account pane), more typing: the
    // reload the notice brings writes what was typed before it fills the editor again.
    const fs::path prompt = home.home / "translate-prompt.txt";
    const std::string before = test::readFile(prompt);
    auto typed = drive({"click:" + promptGroup, "append:translate-prompt.txt=abc", "press:Sign In",
                        "append:translate-prompt.txt=def"});
    ASSERT_EQ(typed.exitCode, 0) << typed.err << log();
    EXPECT_TRUE(home.waitForLog("brindlex: brindlex_origin 'not an origin' is not an http(s) origin")) << log();
    const std::string after = before + "abcdef";
    EXPECT_TRUE(home.waitForLog("wrote " + std::to_string(after.size()) + " bytes to " + prompt.string() + "\n")) << log();
    EXPECT_EQ(test::readFile(prompt), after);
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
