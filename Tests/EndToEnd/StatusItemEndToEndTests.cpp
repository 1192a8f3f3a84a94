#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace varnoli {
namespace {

// runProgram takes a path: the program's place on the PATH.
std::string onPath(const std::string& name) {
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return name;
}

test::ProgramResult xdotool(std::vector<std::string> words) {
    words.insert(words.begin(), onPath("xdotool"));
    return test::runProgram(words);
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The visible windows of the running instance, with their geometry.
std::vector<Geometry> visibleWindows() {
    std::vector<Geometry> windows;
    auto found = xdotool({"search", "--onlyvisible", "--class", "varnoli"});
    std::istringstream ids(found.out);
    std::string id;
    while (ids >> id) {
        auto shell = xdotool({"getwindowgeometry", "--shell", id}).out;
        Geometry g;
        std::istringstream lines(shell);
        std::string line;
        while (std::getline(lines, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            int value = std::atoi(line.c_str() + eq + 1);
            std::string key = line.substr(0, eq);
            if (key == "X") g.x = value;
            else if (key == "Y") g.y = value;
            else if (key == "WIDTH") g.width = value;
            else if (key == "HEIGHT") g.height = value;
        }
        windows.push_back(g);
    }
    return windows;
}

// The whole screen, read through a Qt client of the test's own, saved beside the test's folders
// for a look when a test fails.
QImage grabScreen(const std::filesystem::path& savedAs) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "endtoend_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QImage shot = app.primaryScreen()->grabWindow(0).toImage();
    shot.save(QString::fromStdString(savedAs.string()));
    return shot;
}

// The share of sampled pixels in the area that are light: the empty screen is black.
double litShare(const QImage& shot, const Geometry& g) {
    QImage area = shot.copy(g.x, g.y, g.width, g.height);
    int lit = 0, all = 0;
    for (int y = 0; y < area.height(); y += 4)
        for (int x = 0; x < area.width(); x += 4, ++all) lit += qGray(area.pixel(x, y)) > 128;
    return all ? double(lit) / all : 0;
}

void click(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

class StatusItemEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "trayer"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
    }
    void startTray() {
        tray_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        ASSERT_TRUE(tray_->started());
        // The instance looks for a tray once, when it starts: the tray must be up by then.
        ASSERT_TRUE(test::VarnoliHome::waitFor([] {
            return !xdotool({"search", "--onlyvisible", "--class", "trayer"}).out.empty();
        }));
    }

    // The first visible window that `matches`, waited for (bounded).
    template <typename Match>
    static std::optional<Geometry> waitForWindow(Match matches) {
        std::optional<Geometry> found;
        test::VarnoliHome::waitFor([&] {
            for (const auto& g : visibleWindows())
                if (matches(g)) return found = g, true;
            return false;
        });
        return found;
    }
    // The tray icon: a small window of ours, embedded by the tray.
    static bool isTrayIcon(const Geometry& g) { return g.width > 0 && g.width <= 64 && g.height <= 64; }
    static bool isMenu(const Geometry& g) { return g.height > 100; }

    test::VarnoliHome home_;
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::BackgroundProgram> tray_;
};

TEST_F(StatusItemEndToEnd, TheStatusItemSitsInTheTrayAndItsMenuOpensAndQuits) {
    startTray();
    test::BackgroundVarnoli varnoli(home_);
    ASSERT_TRUE(test::waitUntilServing(home_.socketPath));

    auto icon = waitForWindow(isTrayIcon);
    ASSERT_TRUE(icon) << varnoli.standardError();
    EXPECT_EQ(test::readFile(home_.logFile).find("no system tray"), std::string::npos);

    click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    auto found = waitForWindow(isMenu);
    ASSERT_TRUE(found);
    const Geometry menu = *found;
    EXPECT_GT(menu.width, 100);

    QImage shot = grabScreen(home_.dir / "status-menu.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(litShare(shot, menu), 0.5);  // the menu is drawn

    // The last row quits the program.
    click(menu.x + menu.width / 3, menu.y + menu.height - 10);
    EXPECT_EQ(varnoli.waitForExit(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(home_.waitForLog("quit: "));
}

TEST_F(StatusItemEndToEnd, AltShowsTheAboutRowWhichOpensTheAboutWindowAtItsSize) {
    startTray();
    test::BackgroundVarnoli varnoli(home_);
    ASSERT_TRUE(test::waitUntilServing(home_.socketPath));
    auto icon = waitForWindow(isTrayIcon);
    ASSERT_TRUE(icon) << varnoli.standardError();

    // With Alt held the menu has the about row third from the end (about, relaunch, quit).
    xdotool({"keydown", "alt"});
    click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    ASSERT_TRUE(waitForWindow(isMenu));
    xdotool({"keyup", "alt"});
    xdotool({"key", "Up", "Up", "Up", "Return"});

    auto shown = waitForWindow([](const Geometry& g) { return g.width == 300; });
    ASSERT_TRUE(shown);
    const Geometry about = *shown;
    EXPECT_EQ(about.height, 304);
    // Placed inside the screen under the mouse, centred.
    EXPECT_EQ(about.x, (1280 - 300) / 2);
    EXPECT_EQ(about.y, (800 - 304) / 2);
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return litShare(grabScreen(home_.dir / "about.png"), about) > 0.5; }));
    EXPECT_EQ(varnoli.stop(), 0);
}

TEST_F(StatusItemEndToEnd, WithoutATrayOneLineSaysSo) {
    test::BackgroundVarnoli varnoli(home_);
    ASSERT_TRUE(test::waitUntilServing(home_.socketPath));
    EXPECT_TRUE(home_.waitForLog("statusItem: no system tray available, the status item is not shown"));
    EXPECT_EQ(varnoli.stop(), 0);
}

}  // namespace
}  // namespace varnoli
