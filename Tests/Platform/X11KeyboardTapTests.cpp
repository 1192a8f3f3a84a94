// The keyboard tap on a real X server: every key, modifier and click recorded with the server's
// time stamps, taken keys held back until the handler answers, our own posted keys never caught.
#include "Platform/KeyEvents.h"
#include "Platform/KeyboardTap.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "Support/XKeyboard.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

// After gtest, whose own names Xlib's macros (None, Bool) would replace.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using Type = TapEvent::Type;

// A focused window of a client of its own: the application in front.
class FocusedWindow {
public:
    FocusedWindow() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent event;;) {
            XNextEvent(display_, &event);
            if (event.type == MapNotify) break;
        }
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~FocusedWindow() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    // The key events that reached the window within `wait` (all of them: stops early once
    // `count` arrived), as (keysym, pressed).
    std::vector<std::pair<KeySym, bool>> keys(size_t count, std::chrono::milliseconds wait = 3000ms) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (received_.size() < count && std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress || event.type == KeyRelease)
                    received_.emplace_back(XLookupKeysym(&event.xkey, 0), event.type == KeyPress);
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
        return std::exchange(received_, {});
    }

private:
    Display* display_;
    Window window_ = 0;
    std::vector<std::pair<KeySym, bool>> received_;
};

class X11KeyboardTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::Xvfb::installed() || !test::programInstalled("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
        xvfb = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb->running()) << xvfb->error();
        ASSERT_TRUE(test::letRightControlStandAlone());
        window = std::make_unique<FocusedWindow>();
        ASSERT_TRUE(window->open());
        tap = makeX11KeyboardTap(main, [this](const TapEvent& event) {
            events.push_back(event);
            return swallow && event.keyCode == 36;
        });
        ASSERT_TRUE(tap);
        ASSERT_TRUE(tap->attach());
        tap->setEnabled(true);
        ASSERT_TRUE(tap->isEnabled());
    }
    void TearDown() override {
        tap.reset();
        window.reset();
        xvfb.reset();
    }
    void xdotool(const std::vector<std::string>& words) {
        std::vector<std::string> argv{*test::programPath("xdotool")};
        argv.insert(argv.end(), words.begin(), words.end());
        ASSERT_EQ(test::runProgram(argv).exitCode, 0);
    }
    bool heard(size_t count) {
        return main.runUntil([&] { return events.size() >= count; }, 5s);
    }

    std::unique_ptr<test::Xvfb> xvfb;
    std::unique_ptr<FocusedWindow> window;
    ManualMainQueue main;
    std::unique_ptr<KeyboardTap> tap;
    std::vector<TapEvent> events;
    bool swallow = false;
};

TEST_F(X11KeyboardTapTest, RecordsKeysModifiersAndClicksWithTheServersTimeStamps) {
    xdotool({"keydown", "Control_R", "keyup", "Control_R", "keydown", "Shift_L", "key", "Return", "keyup", "Shift_L",
             "click", "1", "click", "4"});
    ASSERT_TRUE(heard(8));
    std::vector<std::tuple<Type, int64_t, uint64_t>> seen;
    for (const TapEvent& event : events) seen.emplace_back(event.type, event.keyCode, event.flags);
    EXPECT_EQ(seen, (std::vector<std::tuple<Type, int64_t, uint64_t>>{
                        {Type::flagsChanged, 63, 0x800000},
                        {Type::flagsChanged, 63, 0},
                        {Type::flagsChanged, 56, 0x20002},
                        {Type::keyDown, 36, 0x20002},
                        {Type::keyUp, 36, 0x20002},
                        {Type::flagsChanged, 56, 0},
                        {Type::leftMouseDown, -1, 0},
                        {Type::scrollWheel, -1, 0},
                    }));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_NE(events[i].timestamp, 0u);
        EXPECT_EQ(events[i].sourcePid, 0);  // xdotool is another process
        if (i > 0) {
            EXPECT_GE(events[i].timestamp, events[i - 1].timestamp);
        }
    }
    EXPECT_EQ(tap->flagsState(), 0u);
    EXPECT_EQ(tap->lastFlagsChangeStamp(), events[5].timestamp);
    // Nothing was taken: the window got its Return.
    EXPECT_EQ(window->keys(6), (std::vector<std::pair<KeySym, bool>>{
                                   {XK_Control_R, true}, {XK_Control_R, false}, {XK_Shift_L, true},
                                   {XK_Return, true}, {XK_Return, false}, {XK_Shift_L, false}}));
}

TEST_F(X11KeyboardTapTest, ATakenKeyReachesTheApplicationOnlyWhenTheHandlerPassesIt) {
    tap->setTakenKeys({{36, 0}});
    swallow = true;
    xdotool({"key", "Return"});
    ASSERT_TRUE(heard(2));
    EXPECT_TRUE(window->keys(1, 500ms).empty());

    // The same key with Control is not the bare key: not taken.
    xdotool({"key", "ctrl+Return"});
    ASSERT_TRUE(heard(6));
    auto withControl = window->keys(4);
    ASSERT_EQ(withControl.size(), 4u);
    EXPECT_EQ(withControl[1], (std::pair<KeySym, bool>{XK_Return, true}));

    swallow = false;
    xdotool({"key", "Return"});
    ASSERT_TRUE(heard(8));
    EXPECT_EQ(window->keys(2), (std::vector<std::pair<KeySym, bool>>{{XK_Return, true}, {XK_Return, false}}));

    // Given back: it reaches the window whatever the handler says.
    swallow = true;
    tap->setTakenKeys({});
    xdotool({"key", "Return"});
    ASSERT_TRUE(heard(10));
    EXPECT_EQ(window->keys(2), (std::vector<std::pair<KeySym, bool>>{{XK_Return, true}, {XK_Return, false}}));
}

TEST_F(X11KeyboardTapTest, OurOwnPostedKeysPassTheGrabsAndAreKnownAsOurs) {
    tap->setTakenKeys({{36, 0}});
    swallow = true;
    auto keys = makeX11KeyEvents();
    ASSERT_TRUE(keys->post({{36, true, 0}, {36, false, 0}}));
    EXPECT_EQ(window->keys(2), (std::vector<std::pair<KeySym, bool>>{{XK_Return, true}, {XK_Return, false}}));
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(events[0].type, Type::keyDown);
    EXPECT_EQ(events[0].sourcePid, int64_t(::getpid()));
    EXPECT_EQ(events[1].sourcePid, int64_t(::getpid()));
    // The grab is back afterwards.
    xdotool({"key", "Return"});
    ASSERT_TRUE(heard(4));
    EXPECT_EQ(events[2].sourcePid, 0);
    EXPECT_TRUE(window->keys(1, 500ms).empty());
}

TEST_F(X11KeyboardTapTest, AHandlerThatDoesNotAnswerInTimeGivesTheKeyAwayAndTurnsTheTapOff) {
    tap->setTakenKeys({{36, 0}});
    swallow = true;
    xdotool({"key", "Return"});
    // The main thread is busy: nothing is handled, and the window gets its key after the wait.
    EXPECT_EQ(window->keys(2, 5000ms), (std::vector<std::pair<KeySym, bool>>{{XK_Return, true}, {XK_Return, false}}));
    ASSERT_TRUE(main.runUntil([&] { return !events.empty() && events.back().type == Type::disabledByTimeout; }, 5s));
    EXPECT_FALSE(tap->isEnabled());
    // Off means off: nothing more arrives, and nothing is taken.
    size_t before = events.size();
    xdotool({"key", "Return"});
    EXPECT_EQ(window->keys(2), (std::vector<std::pair<KeySym, bool>>{{XK_Return, true}, {XK_Return, false}}));
    main.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(events.size(), before);
    // Switched on again it records and takes again.
    tap->setEnabled(true);
    EXPECT_TRUE(tap->isEnabled());
    xdotool({"key", "Return"});
    ASSERT_TRUE(heard(before + 2));
    EXPECT_TRUE(window->keys(1, 500ms).empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
