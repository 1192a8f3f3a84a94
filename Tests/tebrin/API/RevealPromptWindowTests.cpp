/*
 * Drives the consent panel on Qt's offscreen platform, with the asker on a background thread and
 * the test thread acting as the main thread. The asker blocks until an answer, the timeout or a
 * stop, so the test thread must keep pumping events for the panel to appear and close. A typical
 * test asks in the background, waits for the panel, acts on it, then pumps until the future is
 * ready. The current panel is static state, so a test has to see its panel gone before the next
 * question is asked.
 */
#include "Platform/MainQueue.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/API/RevealPromptGate.h"
#include "tebrin/API/ui/RevealPromptWindow.h"
#include "tebrin/Desktop/WindowLevelRules.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Answer = RevealPrompt::Answer;
using namespace std::chrono_literals;

// The member order matters: the application is built first and destroyed last, and the window
// holds on to the queue, so it comes after it.
class RevealPromptWindowTests : public testing::Test {
protected:
    // Runs the main thread's events until the condition holds (bounded).
    bool pumpUntil(const std::function<bool()>& condition) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds returns true without processing any event.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Outside a running event loop processEvents leaves deleteLater requests pending, so
            // they are delivered here. Without this, widgets released that way would outlive the
            // pump.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // A question from another thread, as an API connection asks it.
    std::future<Answer> askInBackground(const std::string& summary, std::chrono::seconds timeout = 60s,
                                        RevealPrompt::Kind kind = RevealPrompt::Kind::reveal) {
        // The async policy forces a real thread. A deferred call would run ask on the test thread
        // inside get(), and ready() would never see it finish. The future's destructor also blocks
        // until ask returns, so a test that leaves early can hang for up to the timeout.
        return std::async(std::launch::async,
                          [this, summary, timeout, kind] { return window_.ask(kind, summary, timeout); });
    }

    AppPanel* waitForPanel() {
        // The result of the pump is dropped on purpose: if no panel came up, the pointer returned
        // below is null, and callers assert on it.
        pumpUntil([] { return RevealPromptWindow::currentPanel() && RevealPromptWindow::currentPanel()->isVisible(); });
        return RevealPromptWindow::currentPanel();
    }

    static bool ready(const std::future<Answer>& answer) { return answer.wait_for(0s) == std::future_status::ready; }

    static int visibleWindows() {
        int count = 0;
        // Qt also lists hidden top-level widgets, so only the visible ones are counted.
        for (QWidget* widget : QApplication::topLevelWidgets()) count += widget->isVisible() ? 1 : 0;
        return count;
    }

    // The panel closed and no window of ours is left on screen.
    bool panelGone() {
        return pumpUntil([] { return !RevealPromptWindow::currentPanel() && visibleWindows() == 0; });
    }

    std::unique_ptr<QApplication> app_ = test::makeOffscreenApplication();
    std::unique_ptr<MainQueue> mainQueue_ = makeQtMainQueue();
    RevealPromptWindow window_{*mainQueue_};
};

TEST_F(RevealPromptWindowTests, ThePanelAsksAboutTheSummaryAndAllowAnswersAllowed) {
    auto answer = askInBackground("ghp_••••••••");
    AppPanel* panel = waitForPanel();
    ASSERT_NE(panel, nullptr);

    auto* label = panel->findChild<QLabel*>("prompt");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(),
              "An AI agent asks to see the masked clipboard entry “ghp_••••••••”. Show it to the agent?");
    EXPECT_EQ(panel->width(), 380);
    EXPECT_EQ(panel->minimumSize(), panel->maximumSize()) << "fixed size";
    // The text as wrapped at the label's width, plus 36 pixels, must fit, since the fixed size
    // leaves the user no way to enlarge a panel that cuts it off.
    EXPECT_GE(panel->height(), label->heightForWidth(label->width()) + 2 * 18);
    EXPECT_EQ(WindowLevels::level(panel), floatingWindowLevel);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Integer halving can put each centre off by a pixel, so one pixel per axis is tolerated, two
    // in total.
    EXPECT_LE((panel->geometry().center() - screen.center()).manhattanLength(), 2) << "centred on the screen";

    auto* allow = panel->findChild<QPushButton*>("allow");
    auto* deny = panel->findChild<QPushButton*>("deny");
    ASSERT_TRUE(allow && deny);
    EXPECT_EQ(allow->text(), "Allow");
    EXPECT_EQ(deny->text(), "Deny");
    EXPECT_FALSE(ready(answer)) << "the asker waits for the user";

    allow->click();
    ASSERT_TRUE(pumpUntil([&] { return ready(answer); }));
    EXPECT_EQ(answer.get(), Answer::allowed);
    EXPECT_TRUE(panelGone());
}

TEST_F(RevealPromptWindowTests, ACopyIsAskedWithTheCopyTexts) {
    auto answer = askInBackground("ghp_••••••••", 60s, RevealPrompt::Kind::copy);
    AppPanel* panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    auto* label = panel->findChild<QLabel*>("prompt");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(),
              "An AI agent asks to put the masked clipboard entry “ghp_••••••••” on the clipboard, where other apps "
              "can read it. Copy it?");
    EXPECT_EQ(panel->findChild<QPushButton*>("allow")->text(), "Copy");
    EXPECT_EQ(panel->findChild<QPushButton*>("deny")->text(), "Deny");

    panel->findChild<QPushButton*>("allow")->click();
    ASSERT_TRUE(pumpUntil([&] { return ready(answer); }));
    EXPECT_EQ(answer.get(), Answer::allowed);
    EXPECT_TRUE(panelGone());
}

TEST_F(RevealPromptWindowTests, EveryOtherWayOfAnsweringDenies) {
    // Key_Enter is the key on the numeric keypad and Key_Return the main one, hence the modifier
    // for the first. The event goes straight to the panel, whatever widget has the focus.
    auto sendKey = [](QWidget* panel, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QApplication::sendEvent(panel, &press);
    };
    // Return and Enter count as a denial, not as a press of the allow button.
    const std::pair<const char*, std::function<void(AppPanel*)>> ways[] = {
        {"deny button", [](AppPanel* panel) { panel->findChild<QPushButton*>("deny")->click(); }},
        {"Return", [&](AppPanel* panel) { sendKey(panel, Qt::Key_Return); }},
        {"Enter", [&](AppPanel* panel) { sendKey(panel, Qt::Key_Enter); }},
        {"Escape", [&](AppPanel* panel) { sendKey(panel, Qt::Key_Escape); }},
        {"closed by the window manager", [](AppPanel* panel) { panel->close(); }},
    };
    // Each round waits for its panel to go at the end, otherwise the next waitForPanel could
    // return the old one.
    for (const auto& [way, answerWith] : ways) {
        SCOPED_TRACE(way);
        auto answer = askInBackground("secret");
        AppPanel* panel = waitForPanel();
        ASSERT_NE(panel, nullptr);
        answerWith(panel);
        ASSERT_TRUE(pumpUntil([&] { return ready(answer); }));
        EXPECT_EQ(answer.get(), Answer::denied);
        EXPECT_TRUE(panelGone());
    }
}

TEST_F(RevealPromptWindowTests, TheTimeOutWithdrawsThePanelAndALaterAnswerChangesNothing) {
    // The first round clicks while the panel is still up, after the timeout but before its posted
    // withdrawal has run. The second lets the withdrawal run first and then settles the gate
    // directly.
    for (bool answerBeforeWithdrawal : {true, false}) {
        SCOPED_TRACE(answerBeforeWithdrawal ? "pressed before the withdrawal ran" : "pressed on nothing");
        auto gate = std::make_shared<RevealPromptGate>(*mainQueue_);
        // Called directly on the main thread, so the panel exists on return and no pumping is
        // needed.
        RevealPromptWindow::show(gate, RevealPrompt::Kind::reveal, "secret");
        AppPanel* panel = RevealPromptWindow::currentPanel();
        ASSERT_TRUE(panel && panel->isVisible());

        EXPECT_EQ(gate->wait(0ms), Answer::timedOut);
        if (answerBeforeWithdrawal) panel->findChild<QPushButton*>("allow")->click();
        EXPECT_TRUE(panelGone());
        gate->settle(Answer::allowed);
        // A second wait reports the outcome already kept, not the late answer.
        EXPECT_EQ(gate->wait(0ms), Answer::timedOut);
    }
}

TEST_F(RevealPromptWindowTests, AShowAfterTheAskerGaveUpShowsNothing) {
    // The get() below blocks the main thread without pumping, so the request to show the panel can
    // only be handled afterwards, when the asker is already gone.
    auto answer = askInBackground("secret", 0s);
    EXPECT_EQ(answer.get(), Answer::timedOut);  // before the main thread had a turn
    bool later = false;  // posted after the show, so it runs after it
    mainQueue_->post([&] { later = true; });
    ASSERT_TRUE(pumpUntil([&] { return later; }));
    EXPECT_EQ(visibleWindows(), 0);
    EXPECT_EQ(RevealPromptWindow::currentPanel(), nullptr);
}

TEST_F(RevealPromptWindowTests, StoppingAnswersTheWaitingAskerAndEveryLaterOneAtOnce) {
    auto answer = askInBackground("secret");
    ASSERT_NE(waitForPanel(), nullptr);
    window_.stop();
    ASSERT_TRUE(pumpUntil([&] { return ready(answer); }));
    EXPECT_EQ(answer.get(), Answer::timedOut);
    EXPECT_TRUE(panelGone());

    // Here get() blocks the very thread that would show a panel, so an ask that still waited for
    // one would take its full 60 seconds.
    EXPECT_EQ(askInBackground("secret").get(), Answer::timedOut);  // no main thread needed
}

TEST_F(RevealPromptWindowTests, DraggingTheBackgroundMovesThePanel) {
    auto answer = askInBackground("secret");
    AppPanel* panel = waitForPanel();
    ASSERT_NE(panel, nullptr);
    QPoint start = panel->pos();
    // Local and global positions are shifted by the same 30 and 20 below, as in a real drag that
    // starts inside the panel.
    QPointF inside(10, 10), global = panel->mapToGlobal(inside);
    QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    // A move names no button as its cause but lists the left one as held, which is how Qt reports
    // dragging.
    QMouseEvent move(QEvent::MouseMove, inside + QPointF(30, 20), global + QPointF(30, 20), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, inside + QPointF(30, 20), global + QPointF(30, 20), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &release);
    EXPECT_EQ(panel->pos(), start + QPoint(30, 20));
    EXPECT_FALSE(ready(answer)) << "moving is no answer";
    // Ends the open question, otherwise the future would block at the end of the test until the 60
    // seconds are over.
    window_.stop();
    ASSERT_TRUE(pumpUntil([&] { return ready(answer); }));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
