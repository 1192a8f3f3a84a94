// The appearance pane of the running program under Xvfb: its details group opened over the
// accessibility bus shows the live preview of the listening HUD (xwininfo finds it on screen), a
// drag of the preview with xdotool stores the custom position at the panel's origin, and pulling
// its corner towards 100 × 40 stops at the smallest box the text size allows, which is stored and
// shown in the size row.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstring>
#include <map>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

// A window's frame as xwininfo reports it (top-left, y down).
struct WindowFrame {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<WindowFrame> windowFrame(const std::string& name) {
    auto info = test::runProgram({"/usr/bin/xwininfo", "-name", name});
    if (info.exitCode != 0) return std::nullopt;
    WindowFrame frame;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* label) -> std::optional<int> {
            const auto at = line.find(label);
            if (at == std::string::npos) return std::nullopt;
            return std::stoi(line.substr(at + std::strlen(label)));
        };
        if (auto v = value("Absolute upper-left X:")) frame.x = *v;
        if (auto v = value("Absolute upper-left Y:")) frame.y = *v;
        if (auto v = value("Width:")) frame.width = *v;
        if (auto v = value("Height:")) frame.height = *v;
    }
    return frame;
}

// A node's box on screen as the accessibility bus gives it.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The boxes of the shown nodes of a role with these names ("box <role> <name> <x> <y> <w> <h>"
// lines), each name with every box it has.
std::map<std::string, std::vector<Box>> boxes(const std::string& role, const std::vector<std::string>& names) {
    std::string step = "boxes:" + role + "=";
    for (const std::string& name : names) step += (&name == &names.front() ? "" : "|") + name;
    std::map<std::string, std::vector<Box>> found;
    std::istringstream lines(test::driveSettingsWindow({step}).out);
    const std::string prefix = "box " + role + " ";
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(prefix)) continue;
        // The name may hold blanks: the four numbers are the last words.
        std::string name = line.substr(prefix.size());
        std::array<int, 4> numbers{};
        for (int i = 3; i >= 0; --i) {
            const auto blank = name.find_last_of(' ');
            numbers[size_t(i)] = std::stoi(name.substr(blank + 1));
            name.erase(blank);
        }
        found[name].push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
    }
    return found;
}

class AppearanceSettingsOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::programInstalled("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
        fs::create_directories(home.dir / "config" / "varnoli");
        // At 70 % the box may be as narrow as 168 points.
        test::writeFile(settingsFile(), json{{"settings_window_mode", "advanced"}, {"hud_scale_percent", 70}}.dump());
    }
    fs::path settingsFile() const { return home.dir / "config" / "varnoli" / "jp.varnoli.app.json"; }
    json settings() const { return json::parse(test::readFile(settingsFile())); }
    std::string log() const { return test::readFile(home.logFile); }
    void xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), *test::programPath("xdotool"));
        EXPECT_EQ(test::runProgram(words).exitCode, 0);
    }
    // Presses the mouse at one point, moves to another and lets go there.
    void drag(int fromX, int fromY, int toX, int toY) const {
        xdotool({"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
        xdotool({"mousemove", "--sync", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2)});
        xdotool({"mousemove", "--sync", std::to_string(toX), std::to_string(toY), "mouseup", "1"});
    }
    // The panel's origin with y growing upwards from the bottom of the 800-point screen.
    static std::pair<double, double> storedOrigin(const WindowFrame& frame) {
        return {double(frame.x), double(800 - frame.y - frame.height)};
    }
    // The preview's frame once the window stands at the stored origin (and size, when one is
    // stored). The program stores a gesture's end before the window system has the panel's last
    // move, which it is sent when the program is next idle: a frame read at once may be one
    // the pointer passed through.
    std::optional<WindowFrame> frameAtStoredPlace() const {
        std::optional<WindowFrame> frame;
        const bool settled = test::VarnoliHome::waitFor([&] {
            frame = windowFrame("Varnoli preview");
            if (!frame) return false;
            const json stored = settings();
            const auto [x, y] = storedOrigin(*frame);
            const double width = stored.value("hud_width", 0.0);
            return stored.value("hud_custom_x", 0.0) == x && stored.value("hud_custom_y", 0.0) == y &&
                   (width == 0 || width == double(frame->width));
        });
        return settled ? frame : std::nullopt;
    }

    test::VarnoliHome home;
};

TEST_F(AppearanceSettingsOnTheBus, DraggingAndResizingTheLivePreviewStoresItsPlaceAndSize) {
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"LANG", "en_US.UTF-8"}});
    // Launched: the socket answers and the launch's first-run line is written.
    ASSERT_TRUE(test::waitUntilServing(home.socketPath)) << varnoli.standardError();
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        const std::string written = log();
        return written.find("first run: ") != std::string::npos || written.find("first-run check: ") != std::string::npos;
    })) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    auto opened = test::driveSettingsWindow({"select:Appearance", "wait-label:Position",
                                             "click:Adjust in detail", "wait-button:Hide Preview",
                                             "wait-label:Automatic"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();
    // Made at its first size, then laid out: the automatic width at 70 %.
    std::optional<WindowFrame> shown;
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return (shown = windowFrame("Varnoli preview")) && shown->width == 308; }))
        << (shown ? std::to_string(shown->width) : "no preview") << log();
    EXPECT_GT(shown->height, 0);

    // A drag of the preview: "custom" at the panel's own origin, the look untouched.
    drag(shown->x + shown->width / 2, shown->y + shown->height / 2, shown->x + shown->width / 2 - 300,
         shown->y + shown->height / 2 - 250);
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return settings().value("hud_position", "") == "custom"; })) << log();
    std::optional<WindowFrame> moved = frameAtStoredPlace();
    ASSERT_TRUE(moved) << settings().dump();
    EXPECT_EQ(moved->x, shown->x - 300);
    EXPECT_EQ(moved->y, shown->y - 250);
    EXPECT_FALSE(settings().contains("hud_style_preset"));
    auto names = test::driveSettingsWindow({"names"});
    EXPECT_THAT(names.out, ::testing::HasSubstr("combo box: Custom")) << names.err;  // the position pop-up

    // The bottom-right corner (grabbed inside the rounded outline) pulled towards 100 × 40 stops at
    // the smallest box: 168 wide.
    drag(moved->x + moved->width - 3, moved->y + moved->height - 12, moved->x + 100, moved->y + 40);
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return settings().value("hud_width", 0.0) == 168.0; }))
        << settings().dump() << " moved " << moved->x << "," << moved->y << " " << moved->width << "x" << moved->height
        << log();
    std::optional<WindowFrame> resized = frameAtStoredPlace();
    ASSERT_TRUE(resized) << settings().dump();
    EXPECT_EQ(resized->width, 168);
    EXPECT_LE(resized->height, moved->height);
    EXPECT_EQ(settings()["hud_height"], double(resized->height));
    const std::string size = "168 × " + std::to_string(resized->height) + " pt";
    auto label = test::driveSettingsWindow({"wait-label:" + size});
    EXPECT_EQ(label.exitCode, 0) << label.err;
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

TEST_F(AppearanceSettingsOnTheBus, TheWindowsRowsAndThePanesRowsShareOneLabelColumnThatKeepsEveryTitleWhole) {
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"LANG", "en_US.UTF-8"}});
    ASSERT_TRUE(test::waitUntilServing(home.socketPath)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);
    auto opened = test::driveSettingsWindow({"select:Appearance", "wait-label:Position",
                                             "click:Adjust in detail", "wait-label:Automatic"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();

    // The window's rows (Appearance, Background strength) and the pane's (the rest); the page's
    // heading is called Appearance too.
    const std::vector<std::string> titles{"Appearance", "Background strength", "Position", "Text size", "Size", "Preview"};
    auto column = [&](const std::map<std::string, std::vector<Box>>& found) {
        std::map<std::string, Box> rows;
        for (const std::string& title : titles) {
            auto it = found.find(title);
            if (it == found.end()) continue;
            // The row title is the one whose left edge is the column's (the heading's is further out).
            for (const Box& box : it->second)
                if (!rows.contains(title) || box.x > rows[title].x) rows[title] = box;
        }
        return rows;
    };
    std::map<std::string, Box> wide;
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return (wide = column(boxes("label", titles))).size() == titles.size(); }))
        << log();
    for (const std::string& title : titles) {
        EXPECT_EQ(wide[title].x, wide["Background strength"].x) << title;
        EXPECT_EQ(wide[title].height, wide["Text size"].height) << title << ": one line";
    }
    EXPECT_LT(wide["Appearance"].y, wide["Background strength"].y);
    EXPECT_LT(wide["Background strength"].y, wide["Position"].y);

    // At the narrowest the window allows, the position pop-up moves in and no title loses a
    // point or a line.
    const auto popUp = [] { return boxes("combo box", {"Bottom center"})["Bottom center"]; };  // named by its choice
    const std::vector<Box> before = popUp();
    ASSERT_EQ(before.size(), 1u);
    xdotool({"search", "--name", "^Appearance$", "windowsize", "300", "700"});
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        const std::vector<Box> now = popUp();
        return now.size() == 1 && now[0].x < before[0].x;
    })) << log();
    const std::map<std::string, Box> narrow = column(boxes("label", titles));
    ASSERT_EQ(narrow.size(), titles.size());
    for (const std::string& title : titles) {
        EXPECT_EQ(narrow.at(title).x, wide[title].x) << title;
        EXPECT_EQ(narrow.at(title).width, wide[title].width) << title;
        EXPECT_EQ(narrow.at(title).height, wide[title].height) << title;
    }
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
