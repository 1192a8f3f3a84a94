#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

// Last: Xlib's macros (None) break gtest's headers after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The tests wait for a window to show or to go by asking the X server from the test's process.
// While other windows come and go (menus, tooltips, a popup), each search still finds the window
// that stays, by its name, its process and its class (with its place and size), and never a window
// that is not there. (xdotool's search, run the same way, ends on a BadWindow error in most of its
// runs, reading as "none".)
TEST(WindowSearch, AnswersWhileOtherWindowsComeAndGo) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    Display* connection = XOpenDisplay(x.display().c_str());
    ASSERT_NE(connection, nullptr);
    const Window steady = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 30, 20, 60, 40, 0, 0, 0);
    XStoreName(connection, steady, "Steady window");
    XClassHint steadyClass{const_cast<char*>("steady"), const_cast<char*>("Steady")};
    XSetClassHint(connection, steady, &steadyClass);
    const long pid = 4242;  // no process of the test's: only this window carries it
    XChangeProperty(connection, steady, XInternAtom(connection, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(connection, steady);
    XSync(connection, False);
    const std::string id = std::to_string(steady);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    Display* other = XOpenDisplay(x.display().c_str());
    ASSERT_NE(other, nullptr);
    std::thread passing([&] {
        while (!stop) {
            Window windows[20];
            for (Window& w : windows) {
                w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 50, 50, 0, 0, 0);
                XStoreName(other, w, "Passing window");
                XClassHint passingClass{const_cast<char*>("passing"), const_cast<char*>("Passing")};
                XSetClassHint(other, w, &passingClass);
                XMapWindow(other, w);
            }
            XSync(other, False);
            for (Window w : windows) XDestroyWindow(other, w);
            XSync(other, False);
            ++rounds;
        }
        XCloseDisplay(other);
    });
    while (rounds == 0) std::this_thread::yield();

    int missed = 0, phantoms = 0;
    for (int i = 0; i < 200; ++i) {
        missed += test::visibleWindowNamed(x.display(), "^steady WINDOW$") != id;  // case ignored, as xdotool
        missed += test::visibleWindowOfProcess(x.display(), pid_t(pid)) != id;
        phantoms += !test::visibleWindowNamed(x.display(), "^Absent window$").empty();
        phantoms += !test::visibleWindowOfProcess(x.display(), pid_t(pid + 1)).empty();
        const auto steadyOnes = test::visibleWindowsOfClass(x.display(), "^STEADY$");
        missed += steadyOnes.size() != 1 || steadyOnes[0].id != id;
        phantoms += !test::visibleWindowsOfClass(x.display(), "^Absent$").empty();
    }
    stop = true;
    passing.join();
    EXPECT_GT(rounds.load(), 1) << "the other windows came and went during the searches";
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(phantoms, 0);
    const auto shown = test::shownWindow(x.display(), id);
    ASSERT_TRUE(shown);
    EXPECT_EQ((std::array{shown->x, shown->y, shown->width, shown->height}), (std::array{30, 20, 60, 40}));

    XUnmapWindow(connection, steady);
    XSync(connection, False);
    EXPECT_EQ(test::visibleWindowNamed(x.display(), "^Steady window$"), "");
    EXPECT_EQ(test::visibleWindowOfProcess(x.display(), pid_t(pid)), "");
    EXPECT_TRUE(test::visibleWindowsOfClass(x.display(), "^Steady$").empty());
    XDestroyWindow(connection, steady);
    XSync(connection, False);
    EXPECT_FALSE(test::shownWindow(x.display(), id)) << "a window that is gone has no place";
    XCloseDisplay(connection);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
