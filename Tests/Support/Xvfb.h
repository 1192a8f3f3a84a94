#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varnoli::test {

// A private X server for one test: Xvfb on a display number it chooses itself (-displayfd), with
// DISPLAY pointing at it while the object lives. Declare it before everything that talks to the
// display, so that it goes last.
//   if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
//   test::Xvfb x;
//   ASSERT_TRUE(x.running()) << x.error();
class Xvfb {
public:
    static bool installed();
    // `displayNumber`: that display number rather than a free one Xvfb finds (which fails when it is taken).
    explicit Xvfb(std::optional<int> displayNumber = std::nullopt);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    std::optional<std::string> previousDisplay_;
};

// A program left running beside the test (an X client that owns the clipboard, a window),
// given `input` on its standard input, with its output thrown away; ended with SIGTERM when the
// object goes.
class BackgroundProgram {
public:
    explicit BackgroundProgram(const std::vector<std::string>& argv, const std::string& input = "");
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The names of the window the window manager calls active (_NET_ACTIVE_WINDOW) and of the window
// that holds the keyboard (its client window), as `xdotool getactivewindow getwindowname` and
// `xdotool getwindowfocus getwindowname` print them (without the line end), asked in this process
// on `display` (":N"): a test that polls them many times a second starts no program to do so.
// Empty when there is none, or no display.
std::string activeWindowName(const std::string& display);
std::string focusedWindowName(const std::string& display);
// Waits (bounded) until a window manager on `display` manages the windows that map: a probe window
// is mapped until the manager has taken it (given it WM_STATE and shown it), then destroyed. openbox
// names its check window before it handles map requests, and drops one that comes in between: that
// window stays unmapped for good. Call it once the manager is started and before any window maps.
bool waitForWindowManager(const std::string& display);
// The first window shown on the screen whose name matches `pattern` (an extended regular
// expression, case ignored), as `xdotool search --onlyvisible --name` finds it: its id as xdotool
// prints it, or empty. Asked in this process, where a window that goes away during the search is
// passed over; xdotool's search ends on Xlib's BadWindow error then, with the same exit status and
// empty output as when it finds nothing, so a wait for a window to go could end while it is there.
std::string visibleWindowNamed(const std::string& display, const std::string& pattern);
// The same for the first window shown whose _NET_WM_PID is `pid` (`xdotool search --onlyvisible --pid`).
std::string visibleWindowOfProcess(const std::string& display, pid_t pid);
// A window on the screen: its id as xdotool prints it, its place on the screen and its size, as
// `xdotool getwindowgeometry` tells them.
struct ShownWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};
// Every window shown whose class (WM_CLASS) matches `pattern`, in the order of
// `xdotool search --onlyvisible --class`; the windows that go away meanwhile are passed over.
std::vector<ShownWindow> visibleWindowsOfClass(const std::string& display, const std::string& pattern);
// The place and size of the window `id`, if it is there.
std::optional<ShownWindow> shownWindow(const std::string& display, const std::string& id);

// Whether a program of this name is on the PATH.
bool programInstalled(const std::string& name);
// Where the program is found on PATH, if anywhere.
std::optional<std::string> programPath(const std::string& name);

}  // namespace varnoli::test
