#pragma once
// Qt for the platform layer's own tests: the application object and a bounded wait on its loop.
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace varnoli::test {

// The GUI application object on a Qt platform: "xcb" for the display in $DISPLAY, "offscreen" to
// draw without one. Make it after the Xvfb and let it go before.
inline std::unique_ptr<QGuiApplication> makeGuiApplication(const char* platform) {
    ::setenv("QT_QPA_PLATFORM", platform, 1);
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Runs the event loop until `done` holds or `timeout` passes (outside programs answer when they
// answer); true when it held.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    QTimer wake;  // so that waiting for more events never outlasts the deadline by much
    wake.start(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace varnoli::test
