// Every window of the running program as a user sees it, in the light look and in the dark one:
// the program is started once under Xvfb with the on-screen check's eye put into it (LD_PRELOAD,
// ScreenWalk.h), and each window is opened in turn as a user opens it (the setup assistant's pages,
// the home window, Quick Register, the settings window's every pane, the history popup, a sticky
// note, the listening HUD of the HUD demonstration). Each is read from a screenshot of the screen
// and checked (ScreenCheck.h): readable colours, no text cut off without "…", nothing outside its
// window, no choice offered twice. A planted window shows that the check sees each fault. One test
// per group of windows and look, so that each stays well inside the suite's time limit.
#include "EndToEnd/DictationHistoryRows.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "Windows/ScreenCheck.h"
#include "Windows/ScreenWalk.h"
#include "Platform/Compositor.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/DesignParts.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Window = QJsonObject;
using WindowTest = std::function<bool(const Window&)>;

QRect rectOf(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}

// The widgets application of the test process, on the test's X server.
std::unique_ptr<QApplication> xcbApplication() {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "windows_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

QImage screenshot(QApplication& app) { return app.primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }

// Where the screenshots go, to be looked at: $VARNOLI_SCREEN_SHOTS, else the test's own folder.
fs::path shotsFolder() {
    const char* chosen = std::getenv("VARNOLI_SCREEN_SHOTS");
    const fs::path folder = chosen && *chosen ? fs::path(chosen) : fs::path(::testing::TempDir()) / "windows-on-screen";
    fs::create_directories(folder);
    return folder;
}

class WindowsOnScreen : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "xdotool"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        x_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(x_->running()) << x_->error();
        windowManager_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        ASSERT_TRUE(test::waitForWindowManager(x_->display())) << "openbox does not manage the screen";
        app_ = xcbApplication();
    }
    void TearDown() override {
        instance_.reset();
        app_.reset();
        windowManager_.reset();
        x_.reset();
    }

    // ---- The program and its eye ----

    std::map<std::string, std::string> environment() const {
        return {{"LD_PRELOAD", VARNOLI_SCREEN_WALK},
                {"VARNOLI_SCREEN_WALK_SOCKET", (home_.runtime / "walk").string()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"LANG", language_},
                {"HOME", (home_.dir / "user").string()},
                {"VARNOLI_MODEL_HOST", "https://127.0.0.1:9"},  // nothing leaves the machine
                // An xdg-open that opens nothing, as on a desktop without a file manager or browser.
                {"PATH", (home_.dir / "no-opener").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    }
    // Starts the program in the look of the test, with these further settings.
    void start(nlohmann::json settings = nlohmann::json::object()) {
        theme_ = GetParam();
        settings["appearance"] = theme_;
        settings["sounds"] = false;
        fs::create_directories(home_.home);
        fs::create_directories(home_.dir / "config/varnoli");
        fs::create_directories(home_.dir / "no-opener");
        test::writeFile(home_.dir / "no-opener/xdg-open", "#!/bin/sh\nexit 3\n");
        fs::permissions(home_.dir / "no-opener/xdg-open", fs::perms::owner_all);
        test::writeFile(home_.dir / "config/varnoli/jp.varnoli.app.json", settings.dump());
        instance_ = std::make_unique<test::BackgroundVarnoli>(home_, std::vector<std::string>{}, environment());
        ASSERT_TRUE(test::waitUntilLaunched(home_)) << instance_->standardError();
    }
    // The windows a process shows now, as its eye reports them; empty while it does not answer.
    static QJsonArray walk(pid_t pid, const fs::path& base) {
        const std::string path = base.string() + "." + std::to_string(pid);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        QByteArray bytes;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            char buffer[65536];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
        }
        ::close(fd);
        return QJsonDocument::fromJson(bytes).object()["windows"].toArray();
    }
    QJsonArray walk(pid_t pid = 0) const { return walk(pid ? pid : instance_->pid(), home_.runtime / "walk"); }
    // Waits until a shown, exposed window passes the test; that window.
    std::optional<Window> waitForWindow(const WindowTest& wanted, pid_t pid = 0) const {
        std::optional<Window> found;
        test::VarnoliHome::waitFor([&] {
            for (const QJsonValue& value : walk(pid))
                if (value.toObject()["exposed"].toBool() && wanted(value.toObject())) found = value.toObject();
            return bool(found);
        });
        return found;
    }
    bool waitUntilGone(const WindowTest& wanted) const {
        return test::VarnoliHome::waitFor([&] {
            for (const QJsonValue& value : walk())
                if (wanted(value.toObject())) return false;
            return true;
        });
    }
    static WindowTest titled(const QString& title) {
        return [title](const Window& w) { return w["title"].toString() == title; };
    }
    static WindowTest showing(const QString& text) {
        return [text](const Window& w) { return textIn(w, text).has_value(); };
    }
    static std::optional<QJsonObject> textIn(const Window& window, const QString& text) {
        for (const QJsonValue& value : window["texts"].toArray())
            if (value.toObject()["text"].toString() == text) return value.toObject();
        return std::nullopt;
    }

    // What the process shows now, for a failure's message: each window's title and first texts.
    std::string shownNow(pid_t pid) const {
        std::string shown;
        for (const QJsonValue& value : walk(pid)) {
            const Window w = value.toObject();
            shown += "[" + w["title"].toString().toStdString() + (w["exposed"].toBool() ? "" : " (not exposed)") + ":";
            const QJsonArray texts = w["texts"].toArray();
            for (qsizetype i = 0; i < std::min<qsizetype>(texts.size(), 8); ++i)
                shown += " \"" + texts[i].toObject()["text"].toString().left(40).toStdString() + "\"";
            shown += "] ";
        }
        return shown;
    }

    // ---- A user's hands ----

    void click(const QRect& box) const {
        const QPoint centre = box.center();
        test::runProgram({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(centre.x()), std::to_string(centre.y()),
                          "click", "1"});
    }
    // Clicks the text in the window that passes the test, once it shows there.
    void clickText(const WindowTest& where, const QString& text) const {
        const std::optional<Window> window = waitForWindow([&](const Window& w) { return where(w) && textIn(w, text); });
        ASSERT_TRUE(window) << "no window shows \"" << text.toStdString() << "\"";
        click(rectOf((*textIn(*window, text))["visible"]));
    }

    // ---- The check ----

    // Checks the window that passes the test, from a screenshot taken after the walk, and keeps
    // the picture of it under the name. The picture is judged once the window has painted and holds
    // still: two walks in a row describe it alike and the screenshots after them pass
    // pictureSettled. A busy machine paints late, so this waits on that, not on a time; a window
    // that never holds still is judged as it was last seen.
    void check(const std::string& name, const WindowTest& wanted, pid_t pid = 0) {
        std::optional<Window> window, previous;
        QImage screen, before;
        const bool settled = test::VarnoliHome::waitFor([&] {
            previous = std::exchange(window, std::nullopt);
            before = screen;
            for (const QJsonValue& value : walk(pid))
                if (value.toObject()["exposed"].toBool() && wanted(value.toObject())) window = value.toObject();
            if (!window) return false;
            screen = screenshot(*app_);
            return previous == window && test::pictureSettled(*window, before, screen);
        });
        ASSERT_TRUE(window) << name << " did not show; shown: " << shownNow(pid);
        if (!settled) std::cout << name << " did not hold still; judged as last seen\n";
        screen.copy(rectOf((*window)["rect"]).adjusted(-30, -30, 30, 30) & screen.rect())
            .save(QString::fromStdString((shotsFolder() / (theme_ + "-" + name + ".png")).string()));
        checked_.push_back(theme_ + " " + name);
        for (const std::string& fault : test::checkWindow(*window, screen)) faults_.insert(theme_ + " " + name + ": " + fault);
    }

    // ---- The tour, in one look ----

    // The basic page, then each pane as its row in the sidebar opens it (the window is then titled
    // by the pane; the group headings above the rows share some of their titles).
    void settingsTour() {
        ASSERT_EQ(home_.run({"settings"}, environment()).exitCode, 0);
        const WindowTest settings = showing("Advanced Settings");
        check("settings-basic", settings);
        clickText(settings, "Advanced Settings");
        for (const char* pane : {"General", "Shortcuts", "Appearance", "History", "Privacy", "Pins", "AI access",
                                 "Remote paste", "Dictation", "Dictionary", "Formatting", "Translation", "Sticky notes",
                                 "Varnoli account"}) {
            const QString title = QString::fromUtf8(pane);
            const std::optional<Window> window = waitForWindow([](const Window& w) { return sidebarRow(w, "General").has_value(); });
            ASSERT_TRUE(window) << "the sidebar does not show";
            const std::optional<QJsonObject> row = sidebarRow(*window, title);
            ASSERT_TRUE(row) << "no sidebar row \"" << pane << "\"";
            click(rectOf((*row)["visible"]));
            check(std::string("settings-") + pane, titled(title));
        }
    }
    // The last list item of the window with this text: a pane's row, below a heading of its title.
    static std::optional<QJsonObject> sidebarRow(const Window& window, const QString& text) {
        std::optional<QJsonObject> found;
        for (const QJsonValue& value : window["texts"].toArray())
            if (value.toObject()["text"].toString() == text && value.toObject()["class"].toString() == "QListWidget")
                found = value.toObject();
        return found;
    }

    // Names what was checked and where its pictures are, finds no fault, and stops the program.
    void reportAndStop() {
        for (const std::string& name : checked_) std::cout << "checked: " << name << "\n";
        for (const std::string& fault : faults_) std::cout << "fault: " << fault << "\n";
        std::cout << "screenshots: " << shotsFolder() << "\n";
        EXPECT_THAT(faults_, testing::IsEmpty());
        EXPECT_EQ(instance_->stop(), 0) << instance_->standardError();
    }

    std::unique_ptr<test::Xvfb> x_;
    std::unique_ptr<test::BackgroundProgram> windowManager_;
    std::unique_ptr<QApplication> app_;
    test::VarnoliHome home_;
    std::unique_ptr<test::BackgroundVarnoli> instance_;
    std::string theme_;
    std::string language_ = "en_US.UTF-8";
    std::vector<std::string> checked_;
    std::set<std::string> faults_;
};

TEST_P(WindowsOnScreen, TheSettingsWindowsEveryPaneReadsWhole) {
    ASSERT_NO_FATAL_FAILURE(start({{"setup_assistant_seen_revision", 1}, {"showBetaSettingsPanes", true}}));
    ASSERT_NO_FATAL_FAILURE(settingsTour());
    reportAndStop();
}

TEST_P(WindowsOnScreen, TheHomeWindowQuickRegisterThePopupTheHUDAndAStickyNoteReadWhole) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    fs::create_directories(home_.home);
    // A day of use: a dictation and a copy, so that the home window shows its figures and tiles.
    test::writeFile(home_.home / "history.jsonl",
                    test::historyRow("please fix the colour of the search field", now - 60000,
                                     "c0000000-0000-4000-8000-000000000002", true) +
                        test::historyRow("a copied line", now - 30000, "d0000000-0000-4000-8000-000000000003", false));
    ASSERT_NO_FATAL_FAILURE(start({{"setup_assistant_seen_revision", 1}, {"home_used_history", true}}));

    // The home window, as the launcher opens it again.
    ASSERT_EQ(home_.run({}, environment()).exitCode, 5);
    check("home", titled("Varnoli"));
    // Escape goes to the window with the keyboard, press and release alike, as a keyboard sends it.
    // Aimed at the home window instead, xdotool posts the press, the window closes and goes, and
    // the release aimed at it fails: the key stays down on the server, and its repeats close
    // the popup shown next.
    test::runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Varnoli$", "windowactivate", "--sync"});
    test::runProgram({"/usr/bin/xdotool", "key", "Escape"});
    ASSERT_TRUE(waitUntilGone(titled("Varnoli"))) << "the home window did not close";

    // Quick Register, as its key opens it over the last dictation, and closed again with Escape.
    test::runProgram({"/usr/bin/xdotool", "key", "super+alt+r"});
    check("quick-register", titled("Add a Word"));
    test::runProgram({"/usr/bin/xdotool", "key", "Escape"});
    ASSERT_TRUE(waitUntilGone(titled("Add a Word"))) << "Quick Register did not close";

    // The history popup (left open: what follows is drawn by other processes, above it).
    ASSERT_EQ(home_.run({"show"}, environment()).exitCode, 0);
    // A row reads its source's name before its text ("o  —  a copied line").
    check("popup", [](const Window& w) {
        for (const QJsonValue& value : w["texts"].toArray())
            if (value.toObject()["text"].toString().endsWith(QStringLiteral("a copied line")))
                return true;
        return false;
    });

    // The listening HUD and a sticky note, each drawn by its demonstration in a process of its own.
    for (const char* demo : {"hud-demo", "sticky-demo"}) {
        test::BackgroundVarnoli shown(home_, {demo, "60"}, environment());
        check(demo, [](const Window&) { return true; }, shown.pid());
        shown.stop(SIGKILL);
    }
    reportAndStop();
}

// The setup assistant's help beside it, each topic whole and inside the assistant's window with
// the buttons it names, and what its log topic says where nothing opens the log folder; then the look switched in the Appearance pane while the assistant and the
// settings window stay open: both, and the basic page's pictures, are drawn in the new look at once.
TEST_P(WindowsOnScreen, TheSetupHelpAndWindowsOpenAcrossAChangeOfLookReadWhole) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_NO_FATAL_FAILURE(start({{"setup_assistant_seen_revision", 1},
                                   {"setup_assistant_resume_step", "microphoneAccess"},
                                   {"setup_assistant_resume_at", now}}));
    const WindowTest assistant = titled("Set Up Varnoli");
    const std::optional<Window> opened = waitForWindow(assistant);
    ASSERT_TRUE(opened) << "the assistant did not open; shown: " << shownNow(0);
    const QRect assistantRect = rectOf((*opened)["rect"]);
    clickText(assistant, "Show Help");  // without a microphone the page offers its help as this button
    const WindowTest help = [](const Window& w) { return textIn(w, "Key") && textIn(w, "Log") && !textIn(w, "Show Help"); };
    const struct {
        const char* segment;
        const char* firstStep;
        std::vector<QString> buttons;
    } topics[] = {
        {"Microphone", "Check that the microphone is plugged in and not muted in the desktop's sound settings.", {}},
        {"Key", "Hold the voice key while you speak, or press the hands-free key twice quickly to start and once to stop.", {}},
        {"Log", "Varnoli writes what it does to its log, without what you dictate or type.", {"Show Log Folder", "Contact Support"}},
    };
    std::optional<int> segmentsAt;
    for (const auto& topic : topics) {
        clickText(help, topic.segment);
        const WindowTest shown = [&](const Window& w) { return help(w) && textIn(w, topic.firstStep); };
        check(std::string("setup-help-") + topic.segment, shown);
        const std::optional<Window> popover = waitForWindow(shown);
        ASSERT_TRUE(popover);
        EXPECT_TRUE(assistantRect.contains(rectOf((*popover)["rect"])))
            << topic.segment << ": the help at " << rectOf((*popover)["rect"]).y() << "+" << rectOf((*popover)["rect"]).height()
            << " hangs out of the assistant at " << assistantRect.y() << "+" << assistantRect.height();
        for (const QString& button : topic.buttons) EXPECT_TRUE(textIn(*popover, button)) << topic.segment << " lacks " << button.toStdString();
        // The segments stay where they are from one topic to the next.
        const int top = rectOf((*textIn(*popover, "Key"))["visible"]).y();
        EXPECT_EQ(top, segmentsAt.value_or(top)) << topic.segment;
        segmentsAt = top;
    }
    // Nothing opens the log folder here: the help says so, with the folder's path to copy.
    clickText(help, "Show Log Folder");
    const QString notOpened = "Could not open the log folder: no program on this desktop could open it. Its path, to copy:";
    check("setup-help-log-not-opened", [&](const Window& w) { return help(w) && textIn(w, notOpened); });
    test::runProgram({"/usr/bin/xdotool", "key", "Escape"});
    ASSERT_TRUE(waitUntilGone(help)) << "the help did not close";

    // The settings window beside the assistant: its basic page, then the Appearance pane's look.
    ASSERT_EQ(home_.run({"settings"}, environment()).exitCode, 0);
    const WindowTest basic = showing("Advanced Settings");
    ASSERT_TRUE(waitForWindow(basic)) << "the settings window did not open; shown: " << shownNow(0);
    clickText(basic, "Advanced Settings");
    const std::optional<Window> sidebar = waitForWindow([](const Window& w) { return sidebarRow(w, "Appearance").has_value(); });
    ASSERT_TRUE(sidebar) << "the sidebar does not show";
    click(rectOf((*sidebarRow(*sidebar, "Appearance"))["visible"]));
    const bool wasDark = theme_ == "dark";
    const QString current = wasDark ? "Dark" : "Light";
    clickText(titled("Appearance"), current);
    test::runProgram({"/usr/bin/xdotool", "key", wasDark ? "Up" : "Down", "Return"});
    // Switched once the assistant's own background is drawn in the other look.
    const bool switched = test::VarnoliHome::waitFor([&] {
        const QColor ground = screenshot(*app_).pixelColor(assistantRect.topLeft() + QPoint(4, assistantRect.height() / 2));
        return (ground.lightness() < 128) != wasDark;
    });
    ASSERT_TRUE(switched) << "the look did not switch";
    theme_ = std::string(wasDark ? "light" : "dark") + "-after-" + theme_;
    const std::optional<Window> advanced = waitForWindow([](const Window& w) { return sidebarRow(w, "Basic settings").has_value(); });
    ASSERT_TRUE(advanced) << "no \"Basic settings\" row";
    click(rectOf((*sidebarRow(*advanced, "Basic settings"))["visible"]));
    check("settings-basic", showing("While listening"));
    // The assistant brought to the front over the settings window, as a click on it would.
    test::runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Set Up Varnoli$", "windowactivate", "--sync"});
    check("setup-assistant", assistant);
    reportAndStop();
}

// The practice help beside its link, in English and in Japanese: it leaves the page's heading, which
// says what to do with the key, whole and in sight; the screenshots stay beside the others for a look.
TEST_P(WindowsOnScreen, ThePracticePageAndItsHelpReadWholeAndLeaveTheHeadingInSight) {
    const struct {
        const char* language;
        QString window, heading, keyCaption;
    } languages[] = {
        {"en_US.UTF-8", "Set Up Varnoli", "Hold Right Ctrl and speak", "Key"},
        {"ja_JP.UTF-8", "Varnoli のセットアップ", "右Ctrl を押したまま話す", "キー"},
    };
    // A model in place (its size is all the assistant looks at), so that the practice comes next.
    fs::create_directories(home_.dir / "cache/varnoli/models");
    test::writeFile(home_.dir / "cache/varnoli/models/ggml-large-v3-turbo.bin", "");
    fs::resize_file(home_.dir / "cache/varnoli/models/ggml-large-v3-turbo.bin", 1'624'555'275);
    for (const auto& each : languages) {
        SCOPED_TRACE(each.language);
        language_ = each.language;
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        ASSERT_NO_FATAL_FAILURE(start({{"setup_assistant_seen_revision", 1},
                                       {"setup_assistant_resume_step", "practiceHold"},
                                       {"setup_assistant_resume_at", now},
                                       {"whisper_cli", "/bin/true"}}));
        const WindowTest assistant = [&](const Window& w) { return w["title"].toString() == each.window && textIn(w, each.heading); };
        // The help link draws its own words: it is found by its name.
        const std::optional<Window> opened = waitForWindow(assistant);
        ASSERT_TRUE(opened) << shownNow(0);
        // The page reads whole and clear before the help covers a part of it: its empty field too.
        const std::string language = std::string(each.language).substr(0, 2);
        check("practice-page-" + language, assistant);
        std::optional<QRect> link;
        for (const QJsonValue& widget : (*opened)["widgets"].toArray())
            if (widget.toObject()["name"].toString() == "setupAssistant.footer.help") link = rectOf(widget.toObject()["visible"]);
        ASSERT_TRUE(link) << "no help link";
        click(*link);
        const WindowTest help = [&](const Window& w) { return w["title"].toString() != each.window && textIn(w, each.keyCaption); };
        const std::optional<Window> popover = waitForWindow(help), page = waitForWindow(assistant);
        ASSERT_TRUE(popover && page) << shownNow(0);
        const QJsonObject heading = *textIn(*page, each.heading);
        const QRect drawn = rectOf(heading["box"]), box = rectOf((*popover)["rect"]);
        EXPECT_EQ(rectOf(heading["visible"]), drawn) << "the heading is cut";
        EXPECT_FALSE(box.intersects(drawn)) << "the help at " << box.x() << "," << box.y() << " " << box.width() << "x"
                                            << box.height() << " covers the heading at " << drawn.x() << "," << drawn.y()
                                            << " " << drawn.width() << "x" << drawn.height();
        EXPECT_TRUE(rectOf((*page)["rect"]).contains(box)) << "the help hangs out of the assistant";
        check("practice-help-" + language, help);
        EXPECT_EQ(instance_->stop(), 0) << instance_->standardError();
    }
    for (const std::string& fault : faults_) std::cout << "fault: " << fault << "\n";
    EXPECT_THAT(faults_, testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowsOnScreen, testing::Values("light", "dark"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The check itself: a window of this process with a black title on a violet button, a label too
// narrow for its text, a pop-up that offers one title twice and a child that hangs out of its window
// is found at fault on each count; the same window mended passes.
class ScreenCheckOnAPlantedWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        x_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(x_->running()) << x_->error();
        app_ = xcbApplication();
    }
    // The faults of the window once it is on the screen.
    std::vector<std::string> faultsOf(QWidget& window) {
        window.show();
        test::processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                                 std::chrono::seconds(30));
        const QJsonArray windows = QJsonDocument::fromJson(test::walkShownWindows()).object()["windows"].toArray();
        for (const QJsonValue& value : windows)
            if (value.toObject()["title"].toString() == window.windowTitle())
                return test::checkWindow(value.toObject(), screenshot(*app_));
        ADD_FAILURE() << "the walk does not show the window";
        return {};
    }
    std::unique_ptr<test::Xvfb> x_;
    std::unique_ptr<QApplication> app_;
};

// A picture of the window: a disc, or a card whose darker lip runs along its whole bottom.
class PlantedFigure : public QWidget {
public:
    explicit PlantedFigure(QWidget* parent) : QWidget(parent) { DesignParts::readAsOne(this, "figure", QAccessible::Graphic); }
    bool card = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        if (card) {  // rounded, as the program's cards are
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor("#8A8A8A"));  // the lip, showing below the card
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
            painter.setBrush(QColor("#FFFFFF"));
            painter.drawRoundedRect(QRectF(rect().adjusted(0, 0, 0, -2)), 10, 10);
            return;
        }
        painter.setBrush(QColor("#333333"));
        painter.drawEllipse(rect().adjusted(-20, -20, 20, 20));  // larger than the figure: cut at its edges
    }
};

TEST_F(ScreenCheckOnAPlantedWindow, FindsEachFaultAndPassesTheMendedWindow) {
    QWidget window;
    window.setWindowTitle("Planted");
    window.setGeometry(40, 40, 420, 200);
    window.setStyleSheet("QWidget { background: white; color: black; }");
    auto* button = new QPushButton("Get Started", &window);
    button->setStyleSheet("QPushButton { background: #5E4FD9; color: black; border: none; }");
    button->setGeometry(20, 20, 160, 40);
    auto* label = new QLabel("Everything you copy, searchable", &window);
    label->setGeometry(20, 80, 90, 24);
    auto* popUp = new QComboBox(&window);
    popUp->addItems({"Right Ctrl", "Right Alt", "Right Ctrl"});
    popUp->setGeometry(200, 20, 160, 30);
    auto* hanging = new QLabel("x", &window);
    hanging->setGeometry(380, 150, 80, 24);
    auto* figure = new PlantedFigure(&window);
    figure->setGeometry(10, 110, 280, 64);  // the size of the setup assistant's cards
    auto* symbol = new QToolButton(&window);  // a "+" drawn as a symbol, with no text
    symbol->setGeometry(300, 110, 24, 24);
    auto* identified = new QPushButton("General", &window);
    identified->setAccessibleName("settingsPaneGeneral");
    identified->setGeometry(330, 110, 80, 24);

    const std::vector<std::string> faults = faultsOf(window);
    using testing::HasSubstr;
    // The ink is read near black: how near depends on the font's strokes (Noto's thin ones reach
    // #030206 at the darkest).
    EXPECT_THAT(faults, testing::Contains(testing::AllOf(HasSubstr("\"Get Started\""),
                                                         testing::ContainsRegex("#0[0-9A-F]0[0-9A-F]0[0-9A-F] on #5E4FD9"),
                                                         HasSubstr("less than 4.5:1"))));
    EXPECT_THAT(faults, testing::Contains(testing::AllOf(HasSubstr("\"Everything you copy, searchable\""),
                                                         HasSubstr("cut without \"…\""))));
    EXPECT_THAT(faults, testing::Contains(HasSubstr("offers \"Right Ctrl\" 2 times")));
    EXPECT_THAT(faults, testing::Contains(HasSubstr("lies partly outside its window")));
    EXPECT_THAT(faults, testing::Contains(HasSubstr("its drawing is cut at its edges")));
    EXPECT_THAT(faults, testing::Contains(testing::AllOf(HasSubstr("QToolButton"), HasSubstr("has no accessible name"))));
    EXPECT_THAT(faults, testing::Contains(HasSubstr("is named by an identifier, \"settingsPaneGeneral\"")));

    // Mended: white on violet, the label's room, each key once, the child inside.
    button->setStyleSheet("QPushButton { background: #5E4FD9; color: white; border: none; }");
    label->setGeometry(20, 80, 380, 24);
    popUp->removeItem(2);
    hanging->setGeometry(300, 150, 80, 24);
    figure->card = true;  // an outline drawn on purpose is no cut
    symbol->setAccessibleName("Add a word");
    identified->setAccessibleName(QString());  // read by its title
    figure->update();
    EXPECT_THAT(faultsOf(window), testing::IsEmpty());
}

// Xvfb alone runs no compositor: a rounded panel is then drawn opaque, its corners in its own
// colour, where see-through corners would be black.
TEST_F(ScreenCheckOnAPlantedWindow, ARoundedPanelWithoutACompositorHasNoBlackCorners) {
    ASSERT_FALSE(desktopComposites());
    AppPanel panel;
    panel.setWindowTitle("Rounded");
    AppWindowChrome::applyTranslucentPanelStyle(panel, 0);
    panel.setContentView(WindowBackdrop::make());
    panel.setGeometry(60, 60, 200, 120);
    panel.show();
    const QPoint middle(160, 120), corner(60, 60);
    const QColor own = panel.palette().color(QPalette::Window);
    auto near = [&own](const QColor& seen) {
        return std::abs(seen.red() - own.red()) <= 8 && std::abs(seen.green() - own.green()) <= 8 &&
               std::abs(seen.blue() - own.blue()) <= 8;
    };
    // Painted once its middle shows the panel's colour.
    ASSERT_TRUE(test::processEventsUntil([&] { return near(screenshot(*app_).pixelColor(middle)); }, std::chrono::seconds(30)));
    const QColor seen = screenshot(*app_).pixelColor(corner);
    EXPECT_TRUE(near(seen)) << "the corner is " << seen.name().toStdString() << ", the panel " << own.name().toStdString();
}

// A picture is judged only once the window has painted and no repaint is under way between the two
// screenshots; what changes outside its texts (a level meter, a caret) does not hold it back.
TEST(PictureSettled, WaitsForAPaintedWindowWhoseTextsReadAlikeTwice) {
    const QJsonObject window{{"rect", QJsonArray{10, 10, 100, 60}},
                             {"texts", QJsonArray{QJsonObject{{"text", "Restore Defaults…"}, {"visible", QJsonArray{20, 20, 60, 16}}}}}};
    QImage painted(200, 100, QImage::Format_RGB32);
    painted.fill(0xEFEFEF);
    for (int x = 24; x < 70; x += 3) painted.setPixel(x, 28, 0x000000);  // the text's ink
    QImage flat(painted.size(), QImage::Format_RGB32);
    flat.fill(0x000000);
    QImage midRepaint = painted;
    midRepaint.fill(0xEFEFEF);
    midRepaint.setPixel(15, 70, 0x000000);  // the window is not flat, but the text is not drawn yet
    QImage elsewhere = painted;
    elsewhere.setPixel(100, 60, 0x336699);  // outside the text
    const struct {
        const char* what;
        const QImage& first;
        const QImage& second;
        bool settled;
    } cases[] = {{"painted and still", painted, painted, true},
                 {"not drawn yet", flat, flat, false},
                 {"drawn after the first picture", flat, painted, false},
                 {"repainting between the pictures", midRepaint, painted, false},
                 {"a change outside the texts", painted, elsewhere, true}};
    for (const auto& c : cases) EXPECT_EQ(test::pictureSettled(window, c.first, c.second), c.settled) << c.what;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
