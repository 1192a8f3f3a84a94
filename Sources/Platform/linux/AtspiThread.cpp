#include "Platform/linux/AtspiThread.h"

#include "Platform/linux/AtspiLibrary.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace varnoli {
namespace {

// How long the first caller waits for the bus's address: it is asked of the session bus, and a bus
// that never answers would otherwise hold the caller for D-Bus's own 25 s time-out.
constexpr std::chrono::milliseconds connectWait{2000};
constexpr double openWait = 2.0;

// On the main thread: the library's own set-up once the bus is open, and whether the registry answers.
bool initialise() {
    if (atspi::library().atspi_init() < 0) return false;
    AtspiAccessible* desktop = atspi::library().atspi_get_desktop(0);
    if (!desktop) return false;
    GError* error = nullptr;
    atspi::library().atspi_accessible_get_child_count(desktop, &error);
    atspi::library().g_object_unref(desktop);
    if (!error) return true;
    g_error_free(error);
    return false;
}

// True when the caller must hand its work to the main loop's thread.
bool awayFromMainLoop() {
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() != application->thread();
}

}  // namespace

struct AtspiThread::State {
    enum class Bus { untried, addressing, addressed, opening, open, missing };
    std::mutex mutex;
    std::condition_variable changed;
    Bus bus = Bus::untried;
    std::chrono::steady_clock::time_point connectDeadline;
    std::recursive_mutex calls;  // without a main loop, one caller at a time
};

AtspiThread& AtspiThread::shared() {
    // Never destroyed: work may still be queued for the main loop when the process exits.
    static AtspiThread* thread = new AtspiThread;
    return *thread;
}

AtspiThread::AtspiThread() : state_(*new State) {}

bool AtspiThread::connected() {
    std::unique_lock lock(state_.mutex);
    if (state_.bus == State::Bus::untried) {
        state_.bus = State::Bus::addressing;
        state_.connectDeadline = std::chrono::steady_clock::now() + connectWait;
        // Opening the connection touches no state the main loop dispatches: it may block here.
        std::thread([&state = state_] {
            const bool reached = atspi::openLibrary() && atspi::library().atspi_get_a11y_bus() != nullptr;
            std::lock_guard lock(state.mutex);
            state.bus = reached ? State::Bus::addressed : State::Bus::missing;
            state.changed.notify_all();
        }).detach();
    }
    state_.changed.wait_until(lock, state_.connectDeadline, [&] { return state_.bus != State::Bus::addressing; });
    if (state_.bus != State::Bus::addressed) return state_.bus == State::Bus::open;
    state_.bus = State::Bus::opening;
    lock.unlock();
    // A main loop too busy to open the bus in time is not a missing bus: the opening still records
    // what it found when it ends, and calls from then on have it.
    perform(
        [&state = state_] {
            const bool opened = initialise();
            std::lock_guard lock(state.mutex);
            state.bus = opened ? State::Bus::open : State::Bus::missing;
        },
        openWait);
    lock.lock();
    return state_.bus == State::Bus::open;
}

bool AtspiThread::perform(std::function<void()> work, double seconds) {
    if (!awayFromMainLoop()) {
        std::lock_guard lock(state_.calls);
        work();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([work = std::move(work), done] {
        work();
        done->set_value();
    });
    const auto wait = std::chrono::duration<double>(std::max(seconds, 0.0));
    return finished.wait_for(wait) == std::future_status::ready;
}

void AtspiThread::post(std::function<void()> work) {
    if (!awayFromMainLoop()) {
        std::lock_guard lock(state_.calls);
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace varnoli
