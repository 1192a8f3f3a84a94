// The mouse wheel over a settings pane scrolls the pane, also where the pointer passes over a
// pop-up: the running program's pane is scrolled with xdotool's wheel over the control, which stays
// as it was, and the settings file reads back byte for byte unchanged.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

class WheelOverSettings : public test::AccessibilityBusDesktop {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    // Where the shown control of that role and name is on the screen, as the bus tells it.
    std::optional<Box> boxOf(const std::string& role, const std::string& name) {
        const auto found = drive({"boxes:" + role + "=" + name});
        const std::string line = "box " + role + " " + name + " ";
        const size_t at = found.out.find(line);
        if (at == std::string::npos) return std::nullopt;
        Box box;
        std::istringstream numbers(found.out.substr(at + line.size()));
        if (!(numbers >> box.x >> box.y >> box.width >> box.height)) return std::nullopt;
        return box;
    }
    void wheel(const Box& over, const char* button, int notches) const {
        const auto turned = test::runProgram({*test::programPath("xdotool"), "mousemove", "--sync",
                                              std::to_string(over.x + over.width / 2),
                                              std::to_string(over.y + over.height / 2), "click", "--repeat",
                                              std::to_string(notches), "--delay", "30", button},
                                             {{"DISPLAY", xvfb_->display()}});
        ASSERT_EQ(turned.exitCode, 0) << turned.err;
    }
};

// Each pane is shown in a window made short, so that it scrolls; the wheel is turned down over the
// control: the pane moves under the pointer, the control keeps its value and nothing is written. A pop-up that took the wheel showed its next entry and wrote it ("newline_key":
// "unicode" when the pointer passed over "New line").
TEST_F(WheelOverSettings, TheWheelScrollsThePaneOverAPopUpAndChangesNoSetting) {
    test::VarnoliHome home;
    const std::filesystem::path user = home.dir / "user";
    std::filesystem::create_directories(user);
    const std::filesystem::path settingsFile = home.dir / "config/varnoli/jp.varnoli.app.json";
    std::filesystem::create_directories(settingsFile.parent_path());
    test::writeFile(settingsFile, nlohmann::json{{"sounds", false}, {"setup_assistant_seen_revision", 1}}.dump());
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"},
                                               {"HOME", user.string()}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    auto advanced = drive({"click:Advanced Settings", "wait-item:General"});
    ASSERT_EQ(advanced.exitCode, 0) << advanced.err;

    // A pop-up is named by its value on this desktop (and labelled by its row's title); each is near
    // the top of its pane, with more of the pane below it. (Sliders and spin boxes are turned by the
    // wheel in the widget test of the guard, WheelGuardTests.)
    struct Case {
        const char* pane;
        const char* label;  // a label of the pane, shown once it is
        const char* role;
        const char* name;
    };
    for (const Case& c : {Case{"Dictation", "Spoken language", "combo box", "Format the text"}}) {
        SCOPED_TRACE(c.name);
        auto pane = drive({std::string("select:") + c.pane, "shown-label:" + std::string(c.label)});
        ASSERT_EQ(pane.exitCode, 0) << pane.err;
        const std::string id = test::visibleWindowOfProcess(xvfb_->display(), varnoli.pid());
        const auto window = test::shownWindow(xvfb_->display(), id);
        ASSERT_TRUE(window);
        const std::string before = test::readFile(settingsFile);
        const auto found = boxOf(c.role, c.name);
        ASSERT_TRUE(found) << "no " << c.role << " \"" << c.name << "\" on screen; shown: " << drive({"names"}).out;
        ASSERT_GT(found->y, window->y) << "the control is above the window";
        // The window made short, ending a little below the control: the rest of the pane scrolls.
        const int height = found->y + found->height + 120 - window->y;
        ASSERT_LT(height, window->height - 60) << "the control is too far down its pane";
        const auto shorter = test::runProgram({*test::programPath("xdotool"), "windowsize", "--sync", id,
                                               std::to_string(window->width), std::to_string(height)},
                                              {{"DISPLAY", xvfb_->display()}});
        ASSERT_EQ(shorter.exitCode, 0) << shorter.err;
        std::optional<Box> shown;
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
            shown = boxOf(c.role, c.name);
            return shown && shown->y + shown->height < window->y + height;
        })) << "the control is not inside the shortened window";

        // Down: the pane scrolls, and the control with it, away from under the pointer.
        ASSERT_NO_FATAL_FAILURE(wheel(*shown, "5", 1));
        EXPECT_TRUE(test::VarnoliHome::waitFor([&] {
            const auto moved = boxOf(c.role, c.name);
            return moved && moved->y < shown->y;
        })) << "the pane did not scroll under the pointer";
        EXPECT_EQ(test::readFile(settingsFile), before) << "the wheel changed a setting";
    }
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
