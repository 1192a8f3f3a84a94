// The send panel on the offscreen platform: one panel updated in place, its automatic close, and
// the automatic paste's outcomes.
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Remote/ui/RemoteSendHUD.h"

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Outcome = RemotePaste::SendOutcome;

// Runs the event loop until the condition holds (bounded).
template <typename Condition>
bool processEventsUntil(Condition condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return condition();
}

TEST(RemoteSendHUD, SendingThenSentUpdatesOnePanelThatClosesItself) {
    auto app = test::makeOffscreenApplication();
    RemoteSendHUD& hud = RemoteSendHUD::shared();
    hud.showSending();
    QWidget* panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(hud.isVisible());
    EXPECT_TRUE(hud.busy());
    EXPECT_EQ(hud.text(), L10n::localized("remotePaste.hud.sending"));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->width(), RemoteSendHUD::width);
    EXPECT_EQ(panel->y(), visible.top() + RemoteSendHUD::topGap);

    hud.showSent();
    EXPECT_EQ(hud.panel(), panel);
    EXPECT_FALSE(hud.busy());
    EXPECT_EQ(hud.text(), L10n::localized("remotePaste.hud.sent"));
    EXPECT_TRUE(hud.dismissPending());
    // A new send before the close keeps the panel up.
    hud.showSending();
    EXPECT_FALSE(hud.dismissPending());
    hud.showSent();
    EXPECT_TRUE(processEventsUntil([&] { return hud.panel() == nullptr; }));

    // A long reason wraps and the panel grows downwards from the same top.
    hud.showSending();
    int oneLine = hud.panel()->height();
    hud.showFailed(std::string(400, 'w') + " reason with many words to wrap across lines");
    EXPECT_GT(hud.panel()->height(), oneLine);
    EXPECT_EQ(hud.panel()->y(), visible.top() + RemoteSendHUD::topGap);
    hud.dismissSilently();
    EXPECT_EQ(hud.panel(), nullptr);
}

TEST(RemoteSendHUD, AutomaticOutcomes) {
    auto app = test::makeOffscreenApplication();
    RemoteSendHUD& hud = RemoteSendHUD::shared();
    hud.showSending();
    hud.showAutomaticOutcome(Outcome{Outcome::Kind::ok, "pasted"});
    EXPECT_EQ(hud.panel(), nullptr);  // pasted there already: nothing more to say

    hud.showSending();
    hud.showAutomaticOutcome(Outcome{Outcome::Kind::ok, "stored"});
    ASSERT_NE(hud.panel(), nullptr);
    EXPECT_EQ(hud.text(), L10n::localized("remotePaste.hud.sent"));

    hud.showSending();
    hud.showAutomaticOutcome(Outcome{Outcome::Kind::failed, "busy"});
    EXPECT_EQ(hud.panel(), nullptr);
    EXPECT_FALSE(hud.dismissPending());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
