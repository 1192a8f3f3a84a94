#pragma once
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace varnoli {

class StatusItemController;

// The status item on the desktop: a tray icon whose menu is rebuilt from the controller's model
// whenever the controller reports a change, and refreshed (Alt rows, microphones, the popup
// shortcut) just before it opens. Needs the widget application object; main thread only.
class StatusItemView {
public:
    explicit StatusItemView(StatusItemController& controller);
    ~StatusItemView();

    // Whether the desktop has a tray (a status notifier host or an XEmbed tray) to show it in.
    static bool trayAvailable();
    QMenu& menu();
    QSystemTrayIcon& trayIcon();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The scheduler the application gives the controller: a single-shot timer on the main thread.
void scheduleOnMainThreadAfter(double seconds, std::function<void()> work);

}  // namespace varnoli
