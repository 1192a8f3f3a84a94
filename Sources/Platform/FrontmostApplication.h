#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The application that owns the active window.
struct FrontApplication {
    std::optional<std::string> name;        // what the user calls it
    std::optional<std::string> identifier;  // its desktop-file id, else its window class
    std::optional<int> pid;                 // when the window names its process
    bool operator==(const FrontApplication&) const = default;
};

// How this program itself answers when one of its own windows is in front, as every other
// program's identifier and name would.
inline constexpr const char* ownApplicationIdentifier = "jp.varnoli.app";
inline constexpr const char* ownApplicationName = "Varnoli";

// One of the desktop's mapped application windows.
struct OnScreenWindow {
    std::optional<int> ownerPid;
    int layer = 0;  // 0 for ordinary windows; panels and docks lie above
    double width = 0, height = 0;
    bool operator==(const OnScreenWindow&) const = default;
};

class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;
    // None when there is no display or no active window. May be called from any thread.
    virtual std::optional<FrontApplication> current() = 0;
    // The mapped windows of the desktop, bottom to top, without the desktop itself; empty when
    // there is no display.
    virtual std::vector<OnScreenWindow> onScreenWindows() = 0;
};

// True when the application is this process.
bool isOwnApplication(const FrontApplication& app);

// The X11 desktop's (linux/X11FrontmostApplication.cpp): the window that the window manager names
// in _NET_ACTIVE_WINDOW on the display of $DISPLAY, its _NET_WM_PID and WM_CLASS.
std::unique_ptr<FrontmostApplication> makeSystemFrontmostApplication();

}  // namespace varnoli
