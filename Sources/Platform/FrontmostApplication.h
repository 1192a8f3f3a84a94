#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

// The application that owns the active window.
struct FrontApplication {
    std::optional<std::string> name;        // what the user calls it
    std::optional<std::string> identifier;  // its desktop-file id, else its window class
    std::optional<int> pid;                 // when the window names its process
    std::optional<uint64_t> window{};       // the active window itself, to give it the focus back
    std::optional<std::string> windowClass{};  // its WM_CLASS class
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

// An observation that lasts as long as this object: it ends when the object goes or cancel() is
// called, and once cancel() returns no further callback runs. Ending it after the service that made
// it is gone is harmless.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    // Whether anything is being observed.
    explicit operator bool() const { return bool(cancel_); }

private:
    std::function<void()> cancel_;
};

class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;
    // None when there is no display or no active window. May be called from any thread.
    virtual std::optional<FrontApplication> current() = 0;
    // The mapped windows of the desktop, bottom to top, without the desktop itself; empty when
    // there is no display.
    virtual std::vector<OnScreenWindow> onScreenWindows() = 0;
    // The applications of the desktop's client windows that belong to this user, each read as
    // current() reads the active one, in the window manager's order and one per window (an
    // application with two windows comes twice); panels, docks and windows kept out of the task
    // bar are left out. Empty when there is no display.
    virtual std::vector<FrontApplication> runningApplications() = 0;
    // Tells `onActivated` each time the desktop names another active window, with that window's
    // application as current() would read it. The callback runs on a thread of the service's own,
    // never on the caller's: post to the main queue from it. Repeated notices for one window are
    // not merged. Without a display nothing is observed (the subscription is empty).
    virtual Subscription observeActivations(std::function<void(const FrontApplication&)> onActivated) = 0;
    // Asks the desktop to make the application's window (as current() read it) the active one;
    // false when it has no window or the window is gone.
    virtual bool activate(const FrontApplication& app) = 0;
    // The process whose window has the keyboard focus on the display: the focused window's, or
    // that of the nearest window around it that names its process. None when no window has the
    // focus, none names a process, or there is no display. Unlike current(), this also sees
    // windows that the window manager does not make active (menus, the tray's icons).
    virtual std::optional<int> keyboardFocusOwner() = 0;
};

// True when the application is this process.
bool isOwnApplication(const FrontApplication& app);

// The X11 desktop's (linux/X11FrontmostApplication.cpp): the window that the window manager names
// in _NET_ACTIVE_WINDOW on the display of $DISPLAY, its _NET_WM_PID and WM_CLASS.
std::unique_ptr<FrontmostApplication> makeSystemFrontmostApplication();

}  // namespace varnoli
