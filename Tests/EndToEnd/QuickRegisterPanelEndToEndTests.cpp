// The Quick Register panel on a private X server with openbox, in front of a GTK window: it takes
// the keyboard when it opens (xdotool's keys pick a word and type its spelling), and gives it back
// to the window that had it when it closes by itself after a registration or by Escape; a click
// into that window parks it. Opened again at once, while the window manager is slow to hand it the
// keyboard, it waits for the keyboard. A dictation of 5,000 characters and a long opt-in title show
// whole.
#include "Platform/FrontmostApplication.h"
#include "Platform/QtTestSupport.h"
#include "Platform/fake/FakeReadings.h"
#include "Platform/linux/QtFocusActivation.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterController.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterParts.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterWordsView.h"
#include "tebrin/Foundations/L10n.h"

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <thread>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

struct PanelDesktop {
    Xvfb x;
    std::map<std::string, std::string> env{{"DISPLAY", x.display()}};
    std::unique_ptr<BackgroundProgram> windowManager, target;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<FrontmostApplication> frontmost;
    FakeReadings readings;
    DictionaryDocument document;
    std::vector<std::string> calls;

    ProgramResult xdo(std::vector<std::string> words) const {
        words.insert(words.begin(), *programPath("xdotool"));
        return runProgram(words, env);
    }
    std::string active() const {
        const ProgramResult r = xdo({"getactivewindow", "getwindowname"});
        return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "";
    }
    bool waitForActive(const std::string& name) const {
        return processEventsUntil([&] { return active() == name; });
    }
    // The window manager's word comes before the toolkit's: keys are sent once the field has them.
    bool waitForKeyboard(const QuickRegisterController& panel) const {
        return waitForActive(panel.window()->windowTitle().toStdString()) &&
               processEventsUntil([&] { return panel.views().field->hasFocus(); });
    }
    bool start(const std::vector<std::string>& windowManagerOptions = {}) {
        if (!x.running()) return false;
        std::vector<std::string> openbox{*programPath("openbox")};
        openbox.insert(openbox.end(), windowManagerOptions.begin(), windowManagerOptions.end());
        windowManager = std::make_unique<BackgroundProgram>(openbox);
        if (!waitForWindowManager(x.display())) return false;
        target = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{*programPath("zenity"), "--entry", "--title=Target"});
        if (!processEventsUntil([&] { return xdo({"search", "--name", "^Target$"}).exitCode == 0; })) return false;
        xdo({"search", "--name", "^Target$", "windowactivate", "--sync"});
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "endtoend_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        // As the program's application: a panel is active once the X server gave it the keyboard.
        activateWindowsOnFocusOnly();
        frontmost = makeSystemFrontmostApplication();
        return active() == "Target";
    }
    std::unique_ptr<QuickRegisterController> panel(double doneSeconds, const std::string& dictation = "please fix the colour") {
        QuickRegisterSetup setup;
        setup.items = {{dictation, 0, std::nullopt, "en"}};
        setup.now = 10;
        auto panel = std::make_unique<QuickRegisterController>(setup, frontmost.get());
        QuickRegisterHooks& hooks = panel->hooks();
        hooks.readings = &readings;
        hooks.loadDocument = [this](const std::string&) { return document; };
        hooks.saveDocument = [this](const DictionaryDocument& written, const std::string&) {
            document = written;
            return true;
        };
        hooks.onPark = [this](const QuickRegister::Parked& parked) { calls.push_back("park " + parked.spelling); };
        hooks.onFinish = [this](const std::optional<std::string>& message) {
            calls.push_back(message ? "finish " + *message : "finish");
        };
        hooks.doneSeconds = doneSeconds;
        return panel;
    }
};

TEST(QuickRegisterPanelOnX11, TakesTheKeyboardAndGivesItBackAtTheAutomaticClose) {
    for (const char* program : {"openbox", "zenity", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    PanelDesktop desk;
    ASSERT_TRUE(desk.start()) << desk.active();

    auto panel = desk.panel(2.6);
    panel->show();
    ASSERT_TRUE(desk.waitForKeyboard(*panel)) << desk.active();
    EXPECT_GT(panel->window()->height(), 0);
    EXPECT_EQ(panel->window()->width(), 560);

    desk.xdo({"key", "Right", "Right"});
    ASSERT_TRUE(processEventsUntil([&] { return panel->span() == QuickRegister::Span{2, 2}; }));
    desk.xdo({"type", "fixes"});
    ASSERT_TRUE(processEventsUntil([&] { return panel->fieldText() == "fixes"; }));
    desk.xdo({"key", "Return"});
    ASSERT_TRUE(processEventsUntil([&] { return panel->isDone(); }));
    // Latin letters without the opt-in: a word to listen for.
    EXPECT_EQ(desk.document.entries, (std::vector<DictionaryEntry>{{"fixes", "", true}}));
    // The panel closes by itself and the window that had the keyboard has it again.
    ASSERT_TRUE(processEventsUntil([&] { return !desk.calls.empty(); }));
    EXPECT_TRUE(desk.calls[0].starts_with("finish ")) << desk.calls[0];
    EXPECT_TRUE(desk.waitForActive("Target")) << desk.active();
    panel.reset();
    desk.app.reset();
}

TEST(QuickRegisterPanelOnX11, EscapeGivesTheKeyboardBackAndAClickElsewhereParks) {
    for (const char* program : {"openbox", "zenity", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    PanelDesktop desk;
    ASSERT_TRUE(desk.start()) << desk.active();

    auto escaped = desk.panel(INFINITY);
    escaped->show();
    ASSERT_TRUE(desk.waitForKeyboard(*escaped)) << desk.active();
    desk.xdo({"key", "Escape"});
    ASSERT_TRUE(processEventsUntil([&] { return !desk.calls.empty(); }));
    EXPECT_EQ(desk.calls, (std::vector<std::string>{"finish"}));
    EXPECT_TRUE(desk.waitForActive("Target")) << desk.active();
    escaped.reset();  // as the host lets go of a finished panel

    desk.calls.clear();
    auto parked = desk.panel(INFINITY);
    parked->show();
    ASSERT_TRUE(desk.waitForKeyboard(*parked)) << desk.active() << ", calls: " << desk.calls.size();
    desk.xdo({"key", "Right", "Right"});
    ASSERT_TRUE(processEventsUntil([&] { return parked->span() == QuickRegister::Span{2, 2}; }))
        << desk.active() << ", calls: " << desk.calls.size();
    desk.xdo({"type", "fixes"});
    ASSERT_TRUE(processEventsUntil([&] { return parked->fieldText() == "fixes"; }));
    desk.xdo({"search", "--name", "^Target$", "windowactivate"});
    ASSERT_TRUE(processEventsUntil([&] { return desk.calls.size() == 2; })) << desk.calls.size();
    EXPECT_EQ(desk.calls[0], "park fixes");
    EXPECT_EQ(desk.calls[1], "finish");
    parked.reset();
    desk.app.reset();
}

// A window manager that answers a second late: stopped once it has shown the next window of ours,
// whose own request to be activated then comes back to the application while the keyboard is still
// elsewhere, and let go on a second later by a thread of its own (stopped while it holds the X
// server, it holds the test's own requests too).
class SlowWindowManager final : public QAbstractNativeEventFilter {
public:
    explicit SlowWindowManager(pid_t windowManager) : windowManager_(windowManager) {
        qGuiApp->installNativeEventFilter(this);
    }
    ~SlowWindowManager() override {
        if (answer_.joinable()) answer_.join();
        if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    }
    void holdAtNextMap() { armed_ = true; }
    bool answered() const { return answered_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!armed_ || type != "xcb_generic_event_t" ||
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_MAP_NOTIFY)
            return false;
        armed_ = false;
        ::kill(windowManager_, SIGSTOP);
        answer_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ::kill(windowManager_, SIGCONT);
            answered_ = true;
        });
        return false;
    }

private:
    pid_t windowManager_;
    bool armed_ = false;
    std::atomic<bool> answered_ = false;
    std::thread answer_;
};

// Escape, and the add-word key again at once: the escaped panel's loss of the keyboard was just
// seen, and the window manager (one that hands a new window the keyboard only when it asks) is slow
// to answer the new panel's request. The panel waits for the keyboard instead of taking the
// toolkit's "no window of ours has the keyboard" for a click elsewhere, which would park it.
TEST(QuickRegisterPanelOnX11, OpenedAgainAtOnceItWaitsForTheKeyboardOfASlowWindowManager) {
    for (const char* program : {"openbox", "zenity", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir config;
    writeFile(config / "rc.xml",
              R"(<openbox_config xmlns="http://openbox.org/3.4/rc"><focus><focusNew>no</focusNew></focus></openbox_config>)");
    PanelDesktop desk;
    ASSERT_TRUE(desk.start({"--config-file", (config / "rc.xml").string()})) << desk.active();

    auto escaped = desk.panel(INFINITY);
    escaped->show();
    ASSERT_TRUE(desk.waitForKeyboard(*escaped)) << desk.active();
    SlowWindowManager windowManager(desk.windowManager->pid());
    desk.xdo({"key", "Escape"});
    ASSERT_TRUE(processEventsUntil([&] { return !desk.calls.empty(); }));
    escaped.reset();  // as the host lets go of a finished panel

    desk.calls.clear();
    windowManager.holdAtNextMap();
    auto reopened = desk.panel(INFINITY);
    reopened->show();
    // A second without an answer: ten times what the toolkit waits for the keyboard to come to
    // another window of ours before it takes it as lost.
    ASSERT_TRUE(processEventsUntil([&] { return windowManager.answered(); }));
    ASSERT_EQ(desk.calls, std::vector<std::string>{}) << "closed before it had the keyboard";

    ASSERT_TRUE(desk.waitForKeyboard(*reopened)) << desk.active() << ", calls: " << desk.calls.size();
    desk.xdo({"key", "Right", "Right"});
    ASSERT_TRUE(processEventsUntil([&] { return reopened->span() == QuickRegister::Span{2, 2}; }))
        << desk.active() << ", calls: " << desk.calls.size();
    EXPECT_EQ(desk.calls, std::vector<std::string>{});
    reopened.reset();
    desk.app.reset();
}

// What the panel shows of a dictation of 5,000 characters and of a long opt-in title, on screen:
// the strip scrolls and the last word of every line ends left of its scroll bar, inside what the
// strip shows; the check box's title wraps and shows whole inside the panel.
TEST(QuickRegisterPanelOnX11, ALongDictationsLineEndsAndALongOptInTitleShowWhole) {
    for (const char* program : {"openbox", "zenity", "xdotool"})
        if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    PanelDesktop desk;
    ASSERT_TRUE(desk.start()) << desk.active();
    const std::string misheard(20, 'M');
    std::string dictation = misheard;
    while (dictation.size() < 4994) dictation += " wordy";
    dictation += " fixes";
    ASSERT_EQ(dictation.size(), 5000u);

    auto panel = desk.panel(INFINITY, dictation);
    panel->show();
    ASSERT_TRUE(desk.waitForActive(panel->window()->windowTitle().toStdString())) << desk.active();
    const QScrollArea& scroll = *panel->views().wordsScroll;
    ASSERT_TRUE(processEventsUntil([&] { return scroll.verticalScrollBar()->isVisible(); }));
    const int shownWidth = scroll.viewport()->width();
    EXPECT_LE(shownWidth + scroll.verticalScrollBar()->width(), QuickRegisterController::stripWidth);
    std::map<double, double> lineEnds;  // a line's top -> where its last word ends
    const auto& rects = panel->views().words->rects;
    for (size_t i = 0; i < rects.size(); ++i)
        if (panel->segments()[i].isWord) lineEnds[rects[i].top()] = std::max(lineEnds[rects[i].top()], rects[i].right());
    EXPECT_GT(lineEnds.size(), 20u);
    for (const auto& [top, end] : lineEnds) EXPECT_LE(end, shownWidth) << "the line at " << top;

    // A word to listen for, with a title too long for one line.
    panel->pick(QuickRegister::Span{0, 0}, std::string(20, 'W'));
    const QCheckBox& optIn = *panel->views().optIn;
    ASSERT_TRUE(processEventsUntil([&] { return optIn.isVisible() && optIn.height() > 0; }));
    const std::string title = L10n::localized("dictation.voiceEdit.register.replace", {misheard, std::string(20, 'W')});
    EXPECT_EQ(optIn.text().toStdString(), title);
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(const_cast<QCheckBox*>(&optIn));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->text(QAccessible::Name).toStdString(), title);  // what a screen reader reads
    const QRect titleRect = static_cast<const QuickRegisterCheckBox&>(optIn).titleRect(optIn.width());
    EXPECT_GT(titleRect.height(), optIn.fontMetrics().height());  // more than one line
    EXPECT_GE(optIn.height(), titleRect.bottom() + 1);
    const QRect inPanel(optIn.mapTo(panel->window(), QPoint(0, 0)), optIn.size());
    EXPECT_TRUE(panel->window()->rect().contains(inPanel)) << inPanel.y() << "+" << inPanel.height() << " in "
                                                           << panel->window()->height();
    // On the screen the title's last line has ink, which a clipped one would not.
    const int line = optIn.fontMetrics().height();
    const QRect lastLine(optIn.mapToGlobal(QPoint(titleRect.x(), titleRect.bottom() + 1 - line)), QSize(titleRect.width(), line));
    QImage shot;
    auto inked = [&] {
        shot = panel->window()->screen()->grabWindow(0).toImage();
        const QColor ground = shot.pixelColor(lastLine.right(), lastLine.top());
        for (int y = lastLine.top(); y <= lastLine.bottom(); ++y)
            for (int x = lastLine.left(); x <= lastLine.right(); ++x)
                if (shot.pixelColor(x, y) != ground) return true;
        return false;
    };
    ASSERT_TRUE(shot.rect().contains(lastLine) || panel->window()->screen()->geometry().contains(lastLine));
    EXPECT_TRUE(processEventsUntil(inked));
    if (const char* folder = std::getenv("VARNOLI_TEST_SCREENSHOTS")) shot.save(QString(folder) + "/quick-register-long.png");
    panel.reset();
    desk.app.reset();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
