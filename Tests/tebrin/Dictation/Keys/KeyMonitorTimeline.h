#pragma once
// A timeline for the key monitor: a fake uptime clock, timers that fire at their due time on it,
// the main queue as a list that the timeline runs after every step, and a fake tap. Times are
// seconds from the start of the timeline; an event's stamp is its time in milliseconds on the
// fake clock, so the monitor reads every time from the events, never from a real clock.
#include "Platform/fake/FakeKeyboardTap.h"
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnoli::test {

class KeyMonitorTimeline {
public:
    static constexpr double origin = 1000.0;  // the fake uptime at time 0
    static constexpr uint64_t fn = GlobalKeyMonitor::fnFlag, shift = GlobalKeyMonitor::shiftFlag,
                              control = GlobalKeyMonitor::controlFlag, option = GlobalKeyMonitor::optionFlag,
                              command = GlobalKeyMonitor::commandFlag, leftShift = 0x20002, rightShift = 0x20004;

    // With `makeMonitor` false the test hands in a monitor made elsewhere (adopt()).
    explicit KeyMonitorTimeline(bool makeMonitor = true) {
        tap = std::make_shared<FakeKeyboardTap::Record>();
        if (makeMonitor) {
            owned_ = std::make_unique<GlobalKeyMonitor>(gate(), environment());
            adopt(*owned_);
        }
    }
    ~KeyMonitorTimeline() { owned_.reset(); }

    GlobalKeyMonitor::Environment environment() {
        GlobalKeyMonitor::Environment environment;
        environment.makeTap = [this](KeyboardTap::Handler handler) -> std::unique_ptr<KeyboardTap> {
            ++tapsMade;
            if (tapCreationFails) return nullptr;
            return std::make_unique<FakeKeyboardTap>(tap, std::move(handler));
        };
        environment.startTimer = [this](double seconds, bool repeats, std::function<void()> fire) {
            return startTimer(seconds, repeats, std::move(fire));
        };
        environment.queue = [this](std::function<void()> work) { queued_.push_back(std::move(work)); };
        environment.uptime = [this] { return clock_; };
        return environment;
    }

    // A secure-input gate whose probes read this timeline's `secureInputOn` and `secureOwner`.
    std::unique_ptr<SecureInputGate> gate() {
        return std::make_unique<SecureInputGate>([this] { return secureInputOn; }, [this] { return secureOwner; });
    }

    // Puts the probes of a monitor on this timeline (the keys held, the last modifier change).
    void adopt(GlobalKeyMonitor& monitor) {
        monitor_ = &monitor;
        monitor.isKeyDown = [this](uint64_t flag) { return (physicalFlags & flag) == flag; };
        monitor.lastModifierChange = [this] { return lastModifierChange; };
        monitor.isTrusted = [this] { return trusted; };
    }
    GlobalKeyMonitor& monitor() { return *monitor_; }

    // ---- Time ----

    double now() const { return clock_ - origin; }
    static uint32_t stamp(double t) { return uint32_t(std::llround((origin + t) * 1000)); }

    // Moves to t: every timer due on the way fires at its own time; the queue runs after each.
    void advanceTo(double t) {
        const double target = origin + t;
        while (fireNext(target, true)) {
        }
        clock_ = std::max(clock_, target);
        runQueue();
    }
    // Moves to t at once: the timers due by then fire late, all at t (a busy main thread).
    void jumpTo(double t) {
        clock_ = std::max(clock_, origin + t);
        while (fireNext(clock_, false)) {
        }
        runQueue();
    }
    void runQueue() {
        while (!queued_.empty()) {
            auto work = std::move(queued_.front());
            queued_.pop_front();
            work();
        }
    }
    size_t queuedCount() const { return queued_.size(); }
    // Timers alive now.
    size_t liveTimers() const {
        return size_t(std::ranges::count_if(timers_, [](const Timer& timer) { return *timer.alive; }));
    }

    // ---- Events ----

    // Delivers the event at time t (through the tap when there is one); true when swallowed.
    bool send(double t, TapEvent event, bool runQueueAfter = true) {
        advanceTo(t);
        if (event.timestamp == 0) event.timestamp = stamp(t);
        bool swallowed = tap->handler ? tap->handler(event) : monitor_->handle(event);
        if (runQueueAfter) runQueue();
        return swallowed;
    }
    // A modifier key moved: `flags` are all modifiers held after it. Also the physical state.
    bool flags(double t, int64_t keyCode, uint64_t flags) {
        advanceTo(t);
        physicalFlags = flags;
        lastModifierChange = clock_;
        TapEvent event;
        event.type = TapEvent::Type::flagsChanged;
        event.keyCode = keyCode;
        event.flags = flags;
        return send(t, event);
    }
    bool keyDown(double t, int64_t keyCode, uint64_t flags = 0, bool autorepeat = false, int64_t pid = 4242) {
        return send(t, key(TapEvent::Type::keyDown, keyCode, flags, autorepeat, pid));
    }
    bool keyUp(double t, int64_t keyCode, uint64_t flags = 0, int64_t pid = 4242) {
        return send(t, key(TapEvent::Type::keyUp, keyCode, flags, false, pid));
    }
    bool click(double t) {
        TapEvent event;
        event.type = TapEvent::Type::leftMouseDown;
        return send(t, event);
    }
    bool scroll(double t) {
        TapEvent event;
        event.type = TapEvent::Type::scrollWheel;
        return send(t, event);
    }
    static TapEvent key(TapEvent::Type type, int64_t keyCode, uint64_t flags, bool autorepeat, int64_t pid) {
        TapEvent event;
        event.type = type;
        event.keyCode = keyCode;
        event.flags = flags;
        event.autorepeat = autorepeat;
        event.sourcePid = pid;
        return event;
    }

    // ---- What the monitor sees of the world ----
    std::shared_ptr<FakeKeyboardTap::Record> tap;
    bool tapCreationFails = false;
    int tapsMade = 0;
    bool trusted = true;
    bool secureInputOn = false;
    SecureInputOwner secureOwner;
    uint64_t physicalFlags = 0;      // the modifiers held right now
    double lastModifierChange = 0;   // uptime of the last change of them

private:
    struct Timer {
        double due = 0;
        double interval = 0;
        bool repeats = false;
        std::shared_ptr<std::function<void()>> fire;
        std::shared_ptr<bool> alive;
        uint64_t order = 0;
    };

    Subscription startTimer(double seconds, bool repeats, std::function<void()> fire) {
        auto alive = std::make_shared<bool>(true);
        timers_.push_back(Timer{clock_ + seconds, seconds, repeats, std::make_shared<std::function<void()>>(std::move(fire)),
                                alive, nextOrder_++});
        return Subscription([alive] { *alive = false; });
    }

    // Fires the earliest live timer due by `limit`; at its own due time when `onTime`.
    bool fireNext(double limit, bool onTime) {
        std::erase_if(timers_, [](const Timer& timer) { return !*timer.alive; });
        auto next = std::ranges::min_element(timers_, [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == timers_.end() || next->due > limit + 1e-9) return false;
        Timer timer = *next;
        if (onTime) clock_ = std::max(clock_, timer.due);
        if (timer.repeats) next->due += timer.interval;
        else timers_.erase(next);
        (*timer.fire)();
        runQueue();
        return true;
    }

    double clock_ = origin;
    std::deque<std::function<void()>> queued_;
    std::vector<Timer> timers_;
    uint64_t nextOrder_ = 0;
    std::unique_ptr<GlobalKeyMonitor> owned_;
    GlobalKeyMonitor* monitor_ = nullptr;
};

}  // namespace varnoli::test
