#pragma once
// The widgets application object of a test that builds our windows offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace varnoli::test {

inline std::unique_ptr<QApplication> makeOffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "varnoli_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Runs the event loop until `done` holds or `limit` has passed; whether it held. The loop sleeps
// until an event comes (a timer wakes it every 10 ms to look again), so that a wait of seconds
// costs no CPU that the program under test or a neighbouring test needs.
template <typename Condition>
bool processEventsUntil(Condition done, std::chrono::milliseconds limit) {
    QTimer wake;
    wake.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace varnoli::test
