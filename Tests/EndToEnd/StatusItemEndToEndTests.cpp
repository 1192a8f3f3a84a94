#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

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

using Geometry = test::ShownWindow;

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
        // A user who has been through the setup assistant: no window of it stands beside the menu.
        home_.setupSeen();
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
    std::optional<Geometry> waitForWindow(Match matches) const {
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
    // The visible windows of the running instance, with their geometry.
    std::vector<Geometry> visibleWindows() const { return test::visibleWindowsOfClass(xvfb_->display(), "varnoli"); }

    test::VarnoliHome home_;
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::BackgroundProgram> tray_;
};

TEST_F(StatusItemEndToEnd, TheStatusItemSitsInTheTrayAndItsMenuOpensAndQuits) {
    startTray();
    test::BackgroundVarnoli varnoli(home_);
    ASSERT_TRUE(test::waitUntilLaunched(home_));

    auto icon = waitForWindow(isTrayIcon);
    ASSERT_TRUE(icon) << varnoli.standardError();
    EXPECT_EQ(test::readFile(home_.logFile).find("no system tray"), std::string::npos);

    click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    auto found = waitForWindow(isMenu);
    ASSERT_TRUE(found);
    const Geometry menu = *found;
    EXPECT_GT(menu.width, 100);

    // The menu is drawn: a window is shown before it is painted.
    double lit = 0;
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return (lit = litShare(grabScreen(home_.dir / "status-menu.png"), menu)) > 0.5; }))
        << "lit share " << lit;

    // The last row quits the program.
    click(menu.x + menu.width / 3, menu.y + menu.height - 10);
    EXPECT_EQ(varnoli.waitForExit(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(home_.waitForLog("quit: "));
}

TEST_F(StatusItemEndToEnd, AltShowsTheAboutRowWhichOpensTheAboutWindowAtItsSize) {
    startTray();
    test::BackgroundVarnoli varnoli(home_);
    ASSERT_TRUE(test::waitUntilLaunched(home_));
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

// The glyph is drawn for the panel it sits on, whatever the program's own appearance: dark on a
// white panel while the program is dark, light on a black panel while it is light.
TEST_F(StatusItemEndToEnd, TheIconIsDrawnForThePanelItSitsOn) {
    struct Case {
        const char* panel;
        const char* appearance;
        bool darkInk;
    };
    for (const Case& c : {Case{"0xffffff", "dark", true}, Case{"0x000000", "light", false}}) {
        SCOPED_TRACE(c.appearance);
        test::VarnoliHome home;
        std::filesystem::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        std::string(R"({"appearance": ")") + c.appearance + "\"}");
        test::BackgroundProgram tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                      "--transparent", "true", "--alpha", "0", "--tint", c.panel});
        ASSERT_TRUE(test::VarnoliHome::waitFor([] {
            return !xdotool({"search", "--onlyvisible", "--class", "trayer"}).out.empty();
        }));
        test::BackgroundVarnoli varnoli(home);
        ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
        auto icon = waitForWindow(isTrayIcon);
        ASSERT_TRUE(icon) << varnoli.standardError();
        // The ink: pixels of the icon far from the panel's own colour, on the expected side of it.
        auto inked = [&] {
            QImage area = grabScreen(home.dir / "tray.png").copy(icon->x, icon->y, icon->width, icon->height);
            int ink = 0;
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x) ink += c.darkInk ? qGray(area.pixel(x, y)) < 100 : qGray(area.pixel(x, y)) > 155;
            return ink >= 10;
        };
        EXPECT_TRUE(test::VarnoliHome::waitFor(inked, std::chrono::seconds(30))) << "the glyph does not stand out on the panel";
        EXPECT_EQ(varnoli.stop(), 0);
    }
}

// The running copies of varnoli that serve this test's data folder (the whole program, which the
// `varnoli` command started for them).
std::vector<pid_t> instancesOf(const test::VarnoliHome& home) {
    std::vector<pid_t> pids;
    std::string program = std::filesystem::canonical(test::binDir() / "varnoli-app").string();
    std::string marker = "TEBRIN_HOME=" + home.home.string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error || exe.string() != program) continue;
        std::string environment = test::readFile(entry.path() / "environ");
        for (size_t at = 0; at < environment.size();) {
            size_t end = environment.find('\0', at);
            if (environment.substr(at, end - at) == marker) pids.push_back(std::stoi(entry.path().filename().string()));
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return pids;
}

// The status menu driven as a user would: opened from the tray icon, a row picked with the arrow
// keys counted from the bottom (the last row is one Up away).
class StatusMenuRows : public StatusItemEndToEnd {
protected:
    void SetUp() override {
        StatusItemEndToEnd::SetUp();
        if (IsSkipped()) return;
        // xdg-open as the desktop's opener: it writes down what it was asked to open.
        std::filesystem::create_directories(home_.dir / "bin");
        opened_ = home_.dir / "opened";
        test::writeFile(home_.dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_.string() + "'\n");
        std::filesystem::permissions(home_.dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        startTray();
    }
    std::map<std::string, std::string> environment() const {
        return {{"TEBRIN_DEBUG", "1"}, {"PATH", (home_.dir / "bin").string() + ":" + std::getenv("PATH")}};
    }
    std::optional<Geometry> icon() { return waitForWindow(isTrayIcon); }
    // Opens the menu (with the key held when one is named: "alt" or "shift") and answers its window.
    // The tray may take the first click after a menu closed for its own (it ends the popup's
    // grab): a click that opens nothing is repeated.
    std::optional<Geometry> openMenu(const std::string& held = "") {
        waitForNoMenu();
        auto found = icon();
        if (!found) return std::nullopt;
        std::optional<Geometry> menu;
        for (int attempt = 0; attempt < 6 && !menu; ++attempt) {
            if (!held.empty()) xdotool({"keydown", held});
            click(found->x + found->width / 2, found->y + found->height / 2);
            test::VarnoliHome::waitFor([&] {
                for (const auto& g : visibleWindows())
                    if (isMenu(g)) return menu = g, true;
                return false;
            }, std::chrono::seconds(1));
            if (!held.empty()) xdotool({"keyup", held});
        }
        return menu;
    }
    void waitForNoMenu() const {
        test::VarnoliHome::waitFor([&] {
            for (const auto& g : visibleWindows())
                if (isMenu(g)) return false;
            return true;
        });
    }
    void closeMenu() {
        xdotool({"key", "Escape"});
        waitForNoMenu();
    }
    void chooseFromBottom(int ups, bool alt = false) {
        ASSERT_TRUE(openMenu(alt ? "alt" : ""));
        std::vector<std::string> keys = {"key"};
        for (int i = 0; i < ups; ++i) keys.push_back("Up");
        keys.push_back("Return");
        xdotool(keys);
    }

    std::filesystem::path opened_;
};

TEST_F(StatusMenuRows, EachRowDoesWhatItSays) {
    // The update check asks a feed on this machine where nothing listens.
    std::filesystem::create_directories(home_.dir / "config" / "varnoli");
    test::writeFile(home_.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                    R"({"updateFeedURL": "https://127.0.0.1:9/update-manifest.json"})");
    test::BackgroundVarnoli varnoli(home_, {}, environment());
    ASSERT_TRUE(test::waitUntilLaunched(home_));
    ASSERT_TRUE(icon()) << varnoli.standardError();
    std::filesystem::path settings = home_.dir / "config" / "varnoli" / "jp.varnoli.app.json";

    struct Row {
        const char* name;
        int ups;
        bool alt;
        std::function<bool()> done;
    };
    auto logged = [&](std::string text) { return [this, text] { return home_.waitForLog(text); }; };
    // A window the row opens, waited for by its title and closed again with Escape, so that the
    // next row finds only the menu.
    auto shownAndClosed = [display = xvfb_->display()](std::string title) {
        return [title, display] {
            const bool shown = test::VarnoliHome::waitFor(
                [&] { return !test::visibleWindowNamed(display, title).empty(); });
            std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", title}).out);
            std::string id;
            // No window manager runs here to activate it: the keyboard focus is given to it directly.
            while (ids >> id) xdotool({"windowfocus", "--sync", id, "key", "Escape"});
            return shown && test::VarnoliHome::waitFor(
                                [&] { return test::visibleWindowNamed(display, title).empty(); });
        };
    };
    auto openedFile = [&](std::string path) {
        return [this, path] {
            return test::VarnoliHome::waitFor([&] { return test::readFile(opened_).find(path + "\n") != std::string::npos; });
        };
    };
    const Row rows[] = {
        {"open home", 11, false, shownAndClosed("^Varnoli$")},
        {"show history", 10, false,
         [&] {
             // The popup takes the keyboard; Escape gives it back for the next row.
             bool shown = home_.waitForLog("home: first use of history") &&
                          test::VarnoliHome::waitFor([this] {
                              return !test::visibleWindowNamed(xvfb_->display(), "Clipboard History").empty();
                          });
             xdotool({"key", "Escape"});
             return shown && test::VarnoliHome::waitFor([this] {
                        return test::visibleWindowNamed(xvfb_->display(), "Clipboard History").empty();
                    });
         }},
        {"pause recording", 8, false,
         [&] { return test::VarnoliHome::waitFor([&] { return test::readFile(settings).find("\"historyPaused\": true") != std::string::npos; }); }},
        // The settings window opens in the stored basic mode, at the basic page.
        {"settings", 5, false, shownAndClosed("^Basic settings$")},
        // A check asked for by hand says that it failed.
        {"check for updates", 3, false,
         [&] { return home_.waitForLog("update: check failed: ") && shownAndClosed("^Varnoli Update$")(); }},
        // With Alt: the skip row, the maintenance rows above check-for-updates and about.
        {"open log", 5, true, openedFile(home_.logFile.string())},
        {"open config folder", 6, true, openedFile(home_.home.string())},
        {"reload config", 7, true, logged("settings: reloaded by hand — ")},
    };
    for (const auto& row : rows) {
        chooseFromBottom(row.ups, row.alt);
        EXPECT_TRUE(row.done()) << row.name;
    }
    EXPECT_EQ(varnoli.stop(), 0);
}

// Open Log where nothing on the desktop opens the log (xdg-open ends with 3 at once): a window in
// front says so with the log's path selected, and Ctrl+C copies it. Without a desktop environment
// xdg-open runs the viewer it found in the foreground and ends with the viewer's status, here 4 long
// after the viewer started: that is no failure, and nothing says it was.
TEST_F(StatusMenuRows, OpenLogSaysAFailedOpenerWithThePathToCopyAndNotAViewerThatEndsLater) {
    if (!test::programInstalled("xclip")) GTEST_SKIP() << "xclip is not installed";
    const std::filesystem::path opener = home_.dir / "bin" / "xdg-open";
    test::writeFile(opener, "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    test::BackgroundVarnoli varnoli(home_, {}, environment());
    ASSERT_TRUE(test::waitUntilLaunched(home_));
    ASSERT_TRUE(icon()) << varnoli.standardError();
    const std::string log = home_.logFile.string();
    auto clipboard = [] { return test::runProgram({onPath("xclip"), "-o", "-selection", "clipboard"}).out; };
    auto failureShown = [this] { return !test::visibleWindowNamed(xvfb_->display(), "^Varnoli$").empty(); };

    chooseFromBottom(5, true);  // open log
    ASSERT_TRUE(home_.waitForLog("[WARN] open: xdg-open did not open it: exited with status 3"));
    ASSERT_TRUE(test::VarnoliHome::waitFor(failureShown)) << test::readFile(home_.logFile);
    const std::string shown = test::visibleWindowNamed(xvfb_->display(), "^Varnoli$");
    xdotool({"windowfocus", "--sync", shown, "key", "ctrl+c"});
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return clipboard() == log; })) << clipboard();
    xdotool({"windowfocus", "--sync", shown, "key", "Escape"});
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return !failureShown(); }));

    // The viewer waits until the test lets it end, then ends with a failure of its own.
    const std::filesystem::path release = home_.dir / "release";
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    test::writeFile(opener, "#!/bin/sh\nread line < '" + release.string() + "'\nexit 4\n");
    chooseFromBottom(5, true);
    ASSERT_TRUE(home_.waitForLog("open: xdg-open still runs after 5 s — taken as opened")) << test::readFile(home_.logFile);
    test::writeFile(release, "done\n");
    ASSERT_TRUE(home_.waitForLog("open: xdg-open ended after the program it started: exited with status 4"));
    EXPECT_FALSE(failureShown());
    EXPECT_EQ(test::readFile(home_.logFile).find("did not open it: exited with status 4"), std::string::npos);
    EXPECT_EQ(varnoli.stop(), 0);
}

TEST_F(StatusMenuRows, AltAddsTheMaintenanceRowsAndABlockedRequestAddsTheBlockedRow) {
    test::BackgroundVarnoli varnoli(home_, {}, environment());
    ASSERT_TRUE(test::waitUntilLaunched(home_));
    auto plain = openMenu();
    ASSERT_TRUE(plain) << varnoli.standardError();
    closeMenu();
    auto withAlt = openMenu("alt");
    ASSERT_TRUE(withAlt);
    closeMenu();
    // Five rows more: skip the next copy, the three maintenance rows, about.
    int rowHeight = (withAlt->height - plain->height) / 5;
    EXPECT_GT(rowHeight, 10);
    // Where Alt+click is the window manager's, Shift held as the menu opens shows them too.
    auto withShift = openMenu("shift");
    ASSERT_TRUE(withShift);
    closeMenu();
    EXPECT_EQ(withShift->height, withAlt->height);

    // The API is off by default: a request is refused and the menu gains the blocked row.
    const std::string apiSocket = (home_.home / "api.sock").string();
    auto answer = test::runProgram({onPath("curl"), "-s", "--unix-socket", apiSocket, "http://localhost/v1/history"});
    EXPECT_THAT(answer.out, testing::HasSubstr("api_disabled"));
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        auto blocked = openMenu();
        closeMenu();
        return blocked && blocked->height >= plain->height + rowHeight;
    }));
    // Switched on in the settings file by another process: the row goes.
    std::filesystem::path settings = home_.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    std::filesystem::create_directories(settings.parent_path());
    test::writeFile(settings, R"({"apiEnabled": true})");
    auto again = openMenu();
    ASSERT_TRUE(again);
    closeMenu();
    EXPECT_EQ(again->height, plain->height);
    EXPECT_EQ(varnoli.stop(), 0);
}

// The microphone submenu lists the sound server's sources after the default one; the one chosen is
// pinned in the settings.
TEST_F(StatusMenuRows, TheMicrophoneSubmenuListsTheSoundServersSourcesAndPinsTheChosenOne) {
    if (!test::PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio is not installed";
    test::PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "the private pulseaudio did not start";
    auto env = environment();
    for (const auto& [name, value] : sound.environment()) env[name] = value;
    test::BackgroundVarnoli varnoli(home_, {}, env);
    ASSERT_TRUE(test::waitUntilLaunched(home_));
    ASSERT_TRUE(icon()) << varnoli.standardError();
    const std::filesystem::path settings = home_.dir / "config" / "varnoli" / "jp.varnoli.app.json";

    // The microphone row, its submenu, past the default entry to the pipe source "mic". The keys
    // for the submenu wait until it shows: sent before, they move in the menu and pick another row.
    const std::optional<Geometry> menu = openMenu();
    ASSERT_TRUE(menu);
    xdotool({"key", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return"});  // Return on the row opens its submenu
    // The submenu stands beside the menu (the icon's tooltip, also ours, stands over it).
    ASSERT_TRUE(waitForWindow([&](const Geometry& g) {
        return g.id != menu->id && !isTrayIcon(g) && (g.x + g.width <= menu->x + 8 || g.x >= menu->x + menu->width - 8);
    })) << "the microphone submenu did not open";
    xdotool({"key", "Down", "Return"});
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] {
        return test::readFile(settings).find("\"input_device_uid\": \"mic\"") != std::string::npos;
    })) << test::readFile(settings) << test::readFile(home_.logFile);
    EXPECT_EQ(varnoli.stop(), 0);
}

TEST_F(StatusMenuRows, RelaunchLeavesOneInstanceWithANewProcessAndQuitEndsIt) {
    test::BackgroundVarnoli varnoli(home_, {}, environment());
    ASSERT_TRUE(test::waitUntilLaunched(home_));
    ASSERT_TRUE(icon()) << varnoli.standardError();

    chooseFromBottom(2);  // relaunch
    EXPECT_EQ(varnoli.waitForExit(std::chrono::seconds(20)), 0);
    std::vector<pid_t> running;
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        running = instancesOf(home_);
        return running.size() == 1 && test::waitUntilLaunched(home_);
    }));
    EXPECT_NE(running[0], varnoli.pid());
    EXPECT_TRUE(home_.waitForLog(", pid " + std::to_string(running[0]) + ", bundle="));

    // The new instance's own quit row ends it.
    ASSERT_TRUE(icon());
    chooseFromBottom(1);
    bool ended = test::VarnoliHome::waitFor([&] { return instancesOf(home_).empty(); });
    if (!ended) ::kill(running[0], SIGKILL);
    EXPECT_TRUE(ended);
}

TEST_F(StatusItemEndToEnd, WithoutATrayOneLineSaysSo) {
    test::BackgroundVarnoli varnoli(home_);
    ASSERT_TRUE(test::waitUntilLaunched(home_));
    EXPECT_TRUE(home_.waitForLog("statusItem: no system tray available, the status item is not shown"));
    EXPECT_EQ(varnoli.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
