// The running program started with a Wayland session's words (XDG_SESSION_TYPE and WAYLAND_DISPLAY;
// the X server is XWayland's stand-in), as a user of GNOME or KDE meets it: the setup assistant's
// typing step and the Shortcuts pane say, once and readably in the light and the dark look, that
// keys and typing reach X11 windows only there, and how to log in to an X11 session; a dictation
// with no X11 window in front goes to the clipboard and the pill says why. The program asks for
// X11 itself, so that its windows, clipboard and keys stay those of the X server. In an X11
// session neither notice shows.
#include "EndToEnd/DictationDesk.h"
#include "EndToEnd/MessagePill.h"
#include "EndToEnd/ReadableLabels.h"
#include "EndToEnd/ScreenText.h"
#include "Platform/QtTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::VarnoliHome;

constexpr const char* sentence = "The meeting is at three tomorrow.";
constexpr const char* noticeTitle = "In this Wayland session, keys and typing reach X11 windows only";
constexpr const char* noticeDetail =
    "The voice keys, the shortcuts and the dictated text work only while an X11 window has the keyboard, not in a "
    "native Wayland window such as a GNOME text editor, Firefox or a terminal. To use them with every window, log out "
    "and choose the Xorg (X11) session at the login screen.";

class WaylandSessionOnTheDesk : public test::DictationDesk {
protected:
    // The program in the `look` appearance, its setup assistant left a moment ago at the typing
    // step, the settings window in its advanced mode and dictation open to other programs; with
    // `session`'s variables over the test's X11 ones.
    void launchAtTheTypingStep(const char* look, const std::map<std::string, std::string>& session) {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const size_t reopened = logCount("opening it again at accessibility");
        std::map<std::string, std::string> environment = session;
        environment.emplace("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.emplace("VARNOLI_MODEL_HOST", "https://127.0.0.1:9");  // nothing leaves the machine
        // Qt's platform as a user's session leaves it: the program chooses its own.
        test::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
        ASSERT_NO_FATAL_FAILURE(launch(sentence, "en",
                                       {{"setup_assistant_seen_revision", 1},
                                        {"setup_assistant_resume_step", "accessibility"},
                                        {"setup_assistant_resume_at", now},
                                        {"appearance", look},
                                        {"settings_window_mode", "advanced"},
                                        {"control_server", true}},
                                       environment));
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("opening it again at accessibility") > reopened; })) << log();
    }
    test::ProgramResult drive(const std::vector<std::string>& steps) const { return test::driveSettingsWindow(steps); }
    bool windowShown(const std::string& title) const {
        return !test::visibleWindowNamed(xvfb_->display(), "^" + title + "$").empty();
    }
    // The labels the program's windows show now, one "label: <text>" a line.
    std::string shownNames() const { return drive({"names"}).out; }
    static size_t count(const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }
    // The words read off the screen in the box of the label that starts with `text`.
    std::string wordsOfLabel(const std::string& text, const test::Ink& ink) const {
        const std::vector<QRect> boxes = test::labelBoxes({text});
        if (boxes.empty()) return {};
        const QRect box = boxes.front();
        auto app = test::makeGuiApplication("xcb");
        return test::screenText(*app, {"", box.x(), box.y(), box.width(), box.height()}, ink);
    }
    std::string api(const std::string& route, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-X", "POST", "--unix-socket",
                                       (home.home / "api.sock").string()};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    }
    fs::path recordings() const { return fs::path(sound_->environment()["XDG_RUNTIME_DIR"]) / "varnoli"; }
    std::string clipboard() const {
        return test::runProgram({*test::programPath("xclip"), "-o", "-selection", "clipboard"}, {{"DISPLAY", xvfb_->display()}})
            .out;
    }
};

// The typing step and the Shortcuts pane say it in a Wayland session, each once, whole and
// readable, in the light and the dark look; then, in the same session with no window in front, a
// dictation started by another program is put on the clipboard, and the pill says why it was not
// typed. Qt is never asked for its Wayland plugin (it prints a warning where it has none, and
// where it has one the program's windows and clipboard would not be the X server's).
TEST_F(WaylandSessionOnTheDesk, TheTypingStepTheShortcutsPaneAndThePillSayKeysAndTypingReachX11WindowsOnly) {
    if (!test::programInstalled("xclip") || !test::programInstalled("curl")) GTEST_SKIP() << "xclip or curl is not installed";
    const std::map<std::string, std::string> wayland{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}};
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        if (instance_) {
            EXPECT_EQ(instance_->stop(), 0);
        }
        ASSERT_NO_FATAL_FAILURE(launchAtTheTypingStep(look, wayland));

        // The assistant's typing step: still ready (X11 windows take typed keys), and the notice
        // under it, whole: its last words are read off the screen.
        auto step =
            drive({"wait-label:Typing into other programs", "wait-label:Ready", "wait-label:" + std::string(noticeTitle)});
        ASSERT_EQ(step.exitCode, 0) << step.err << log();
        ASSERT_NO_FATAL_FAILURE(test::expectLabelsReadable(xvfb_->display(), {noticeTitle, noticeDetail},
                                                           home.dir / (std::string(look) + "-typing-step.png")));
        EXPECT_EQ(count(shownNames(), std::string("label: ") + noticeTitle), 1u);
        const bool dark = std::string(look) == "dark";
        std::string read;
        EXPECT_TRUE(VarnoliHome::waitFor([&] {
            read = wordsOfLabel(noticeDetail, {.light = dark, .threshold = dark ? 110 : 170, .scale = 3, .smooth = true});
            return read.find("Xorg") != std::string::npos && read.find("screen") != std::string::npos;
        })) << read;
        EXPECT_EQ(instance_->standardError().find("Qt platform plugin \"wayland\""), std::string::npos)
            << "Qt was asked for its Wayland plugin";

        // Closed early (its question answered with Close), then the Shortcuts pane: the same notice
        // at its top.
        ASSERT_EQ(drive({"activate:Set Up Varnoli", "keys:alt+F4", "wait-button:Continue Setup"}).exitCode, 0) << log();
        ASSERT_EQ(drive({"press-named:Close"}).exitCode, 0) << log();
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return !windowShown("Set Up Varnoli"); }));
        ASSERT_EQ(home.run({"settings"}).exitCode, 0);
        auto pane = drive({"select:Shortcuts", "wait-label:" + std::string(noticeTitle)});
        ASSERT_EQ(pane.exitCode, 0) << pane.err << log();
        ASSERT_NO_FATAL_FAILURE(test::expectLabelsReadable(xvfb_->display(), {noticeTitle, noticeDetail},
                                                           home.dir / (std::string(look) + "-shortcuts.png"), "^Shortcuts$"));
        EXPECT_EQ(count(shownNames(), std::string("label: ") + noticeTitle), 1u);
        // The settings window is named after its pane.
        ASSERT_EQ(drive({"activate:Shortcuts", "keys:alt+F4"}).exitCode, 0);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return !windowShown("Shortcuts"); }));
    }

    // With its windows closed nothing of any program's has the keyboard, as while a native Wayland
    // window has it: a dictation started through the API is recognised and put on the clipboard.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        return api("/v1/dictation/record", R"({"mode":"fast"})").find("\"ok\":true") != std::string::npos;
    })) << log();
    microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return test::recordingLongEnough(recordings()); })) << log();
    EXPECT_THAT(api("/v1/dictation/stop"), HasSubstr("\"ok\":true"));

    // The pill, at the foot of the screen, named by its text and read off the screen to its end
    // while it shows.
    const auto shown = test::waitForPill(xvfb_->display(), "Nothing in front to type into");
    ASSERT_TRUE(shown) << log();
    EXPECT_TRUE(test::pillReads(*shown, {"clipboard", "Wayland session", "windows only"}));
    const std::string said = "Nothing in front to type into — copied to the clipboard. In a Wayland session Varnoli types "
                             "into X11 windows only";
    EXPECT_TRUE(home.waitForLog("dictation: ended as copiedToClipboard — " + said)) << log();
    EXPECT_THAT(log(), HasSubstr("dictation: insert: no window is in front — copied "));
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return clipboard() == sentence; })) << clipboard();
    EXPECT_EQ(instance_->stop(), 0);
}

// In an X11 session the typing step and the Shortcuts pane say nothing of Wayland.
TEST_F(WaylandSessionOnTheDesk, InAnX11SessionNeitherTheTypingStepNorTheShortcutsPaneSaysIt) {
    ASSERT_NO_FATAL_FAILURE(launchAtTheTypingStep("light", {{"XDG_SESSION_TYPE", "x11"}}));
    auto step = drive({"wait-label:Typing into other programs", "wait-label:Ready"});
    ASSERT_EQ(step.exitCode, 0) << step.err << log();
    EXPECT_THAT(shownNames(), Not(HasSubstr("Wayland")));
    ASSERT_EQ(drive({"activate:Set Up Varnoli", "keys:alt+F4", "wait-button:Continue Setup"}).exitCode, 0) << log();
    ASSERT_EQ(drive({"press-named:Close"}).exitCode, 0) << log();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    auto pane = drive({"select:Shortcuts", "wait-label:Voice key"});
    ASSERT_EQ(pane.exitCode, 0) << pane.err << log();
    EXPECT_THAT(shownNames(), Not(HasSubstr("Wayland")));
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
