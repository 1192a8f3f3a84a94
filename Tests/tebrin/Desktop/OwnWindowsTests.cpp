// Whether keys posted to the desktop would reach a window of ours: a menu opened as the status item
// opens it, on a private X server where no window of ours has the focus.
#include "Support/QtWidgetsTestApplication.h"
#include "Support/Xvfb.h"
#include "tebrin/Desktop/ui/OwnWindows.h"

#include <QApplication>
#include <QMenu>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(OwnWindows, AMenuHoldsTheKeyboardFromTheMomentItOpens) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "tebrin_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_FALSE(OwnWindows::haveKeyboard());

    // The menu holds the keys from the moment it opens: its window is mapped and given the focus
    // only later (on a busy machine a while later), and a dictation finishing meanwhile must not
    // type into it.
    QMenu menu;
    menu.addAction("Quit");
    menu.popup(QPoint(100, 100));
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr) << "the menu has the focus already: the case is not the one tested";
    EXPECT_TRUE(OwnWindows::haveKeyboard());
    ASSERT_TRUE(test::processEventsUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); },
                                         std::chrono::seconds(30)));
    EXPECT_TRUE(OwnWindows::haveKeyboard());

    menu.close();
    ASSERT_TRUE(test::processEventsUntil([&] { return !QApplication::activePopupWidget(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(OwnWindows::haveKeyboard());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
