// A window of ours becomes active when openbox gives it the keyboard, not before: on a private X
// server the window manager is held still while the window asks to be activated.
#include "Platform/QtTestSupport.h"
#include "Platform/linux/QtFocusActivation.h"
#include "Support/Xvfb.h"

#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Counts the activation requests (_NET_ACTIVE_WINDOW) that reach the application, before any other
// filter sees them.
class ActivationRequestsSeen final : public QAbstractNativeEventFilter {
public:
    explicit ActivationRequestsSeen(uint32_t request) : request_(request) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (isActivationRequest(type, message, request_)) ++count;
        return false;
    }
    int count = 0;

private:
    uint32_t request_;
};

TEST(FocusActivation, AWindowIsActiveOnlyOnceTheWindowManagerGaveItTheKeyboard) {
    for (const char* program : {"openbox", "xmessage"})
        if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    test::BackgroundProgram windowManager({*test::programPath("openbox")});
    ASSERT_TRUE(test::waitForWindowManager(xvfb.display())) << "openbox does not manage the screen";
    auto app = test::makeGuiApplication("xcb");
    activateWindowsOnFocusOnly();
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    ActivationRequestsSeen seen(uint32_t(XInternAtom(x11->display(), "_NET_ACTIVE_WINDOW", False)));
    app->installNativeEventFilter(&seen);

    QWindow ours;
    ours.setTitle("Ours");
    ours.resize(200, 100);
    ours.show();
    ours.requestActivate();
    ASSERT_TRUE(test::processEventsUntil([&] { return ours.isActive(); })) << "the window never became active";

    // Another program's window takes the keyboard.
    test::BackgroundProgram other({"xmessage", "-name", "other", "another program"});
    ASSERT_TRUE(test::processEventsUntil([&] {
        const std::string focused = test::focusedWindowName(xvfb.display());
        return !focused.empty() && focused != "Ours" && !ours.isActive();
    })) << test::focusedWindowName(xvfb.display());

    // The window asks to be activated while the window manager is stopped: its request comes back
    // to the application too, and the keyboard stays where it is.
    ASSERT_EQ(::kill(windowManager.pid(), SIGSTOP), 0);
    const int before = seen.count;
    ours.requestActivate();
    const bool echoed = test::processEventsUntil([&] { return seen.count > before; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(echoed) << "the request did not come back";
    EXPECT_NE(test::focusedWindowName(xvfb.display()), "Ours");
    EXPECT_FALSE(ours.isActive()) << "active while another program has the keyboard";

    // Once the window manager answers, the window has the keyboard and is active.
    ASSERT_EQ(::kill(windowManager.pid(), SIGCONT), 0);
    EXPECT_TRUE(test::processEventsUntil([&] { return ours.isActive(); })) << test::focusedWindowName(xvfb.display());
    EXPECT_EQ(test::focusedWindowName(xvfb.display()), "Ours");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
