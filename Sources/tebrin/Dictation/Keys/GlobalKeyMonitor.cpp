// The key monitor's tap: creating and removing it, the routing of each event, the one-second
// watchdog, the removal after a time-out and the five-second recovery.
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"

#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Keys/KeyMonitorLog.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Foundations/KeyNames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace varnoli {
namespace {

// What goes without the tap, as the log names the keys: the double tap of Control (Super here)
// and the Return and Escape that end a recording.
std::string doubleTapAndRecordingKeys() {
    return "double-tap " + KeyNames::modifier(KeyNames::control) + " and the " + KeyNames::key(36) + "/" +
           KeyNames::key(53) + " recording keys";
}

constexpr double watchdogSeconds = 1.0;
constexpr double recoverySeconds = 5.0;
// A time-out removal stops counting towards the final give-up once it is older than this many
// seconds.
constexpr double timeoutWindow = 120;

// Both codes are treated as fn: gestureKeyName gives them one name, and in handle neither of them
// resets a gesture the way an ordinary key press does.
bool isGlobeKey(int64_t keyCode) { return keyCode == 63 || keyCode == 179; }

bool isKeyEvent(TapEvent::Type type) { return type == TapEvent::Type::keyDown || type == TapEvent::Type::keyUp; }

// A timer on the main queue: each tick posts the next before it fires; cancelling stops both.
struct QueueTimer {
    MainQueue* main = nullptr;
    std::chrono::milliseconds interval{0};
    bool repeats = false;
    std::function<void()> fire;
    std::atomic<bool> alive{true};

    // The posted closure holds a reference to the timer, so the timer lives until its last tick
    // has run. Cancelling does not withdraw that post; the tick finds alive false and returns
    // without posting another.
    static void arm(const std::shared_ptr<QueueTimer>& timer) {
        timer->main->postAfter(timer->interval, [timer] {
            if (!timer->alive) return;
            // Posting the next tick before firing lets fire cancel its own timer: the tick already
            // in the queue then does nothing.
            if (timer->repeats) arm(timer);
            else timer->alive = false;
            timer->fire();
        });
    }
};

}  // namespace

GlobalKeyMonitor::Environment GlobalKeyMonitor::desktop(MainQueue& main) {
    Environment environment;
    environment.makeTap = [&main](KeyboardTap::Handler handler) { return makeX11KeyboardTap(main, std::move(handler)); };
    environment.startTimer = [&main](double seconds, bool repeats, std::function<void()> fire) {
        auto timer = std::make_shared<QueueTimer>();
        timer->main = &main;
        // Rounds to whole milliseconds, so 0.35 s becomes 350 ms, and turns a negative delay into
        // zero.
        timer->interval = std::chrono::milliseconds(std::max<int64_t>(0, std::llround(seconds * 1000)));
        timer->repeats = repeats;
        timer->fire = std::move(fire);
        QueueTimer::arm(timer);
        return Subscription([timer] { timer->alive = false; });
    };
    environment.queue = [&main](std::function<void()> work) { main.post(std::move(work)); };
    environment.uptime = [] { return systemClock().uptime(); };
    return environment;
}

int64_t GlobalKeyMonitor::ownProcessID() {
    static const int64_t pid = ::getpid();
    return pid;
}

std::string gestureKeyName(int64_t keyCode) {
    switch (keyCode) {
    case 63:
    case 179: return "fn";
    case 59: return "control (left)";
    case 62: return "control (right)";
    case 58: return "option (left)";
    case 61: return "option (right)";
    case 56: return "shift (left)";
    case 60: return "shift (right)";
    case 55: return "command_left";
    case 54: return "command_right";
    default: return "another key";
    }
}

GlobalKeyMonitor::GlobalKeyMonitor(std::unique_ptr<SecureInputGate> secureInput, Environment environment)
    : environment_(std::move(environment)),
      secureInput_(std::move(secureInput)),
      self_(std::make_shared<GlobalKeyMonitor*>(this)) {
    isKeyDown = [this](uint64_t flag) { return tap_ && (tap_->flagsState() & flag) == flag; };
    lastModifierChange = [this] {
        if (!tap_) return 0.0;
        uint32_t stamp = tap_->lastFlagsChangeStamp();
        // Zero means that no change has been stamped yet, answered as uptime 0, long ago. It has
        // to be sorted out here, because eventTime reads a zero stamp as the present moment.
        if (stamp == 0) return 0.0;
        TapEvent change;
        change.timestamp = stamp;
        return eventTime(change, now());
    };
    // X11 asks no permission of a program that watches the keyboard.
    isTrusted = [] { return true; };
    now = [uptime = environment_.uptime] { return uptime ? uptime() : systemClock().uptime(); };
}

GlobalKeyMonitor::~GlobalKeyMonitor() {
    *self_ = nullptr;
    watchdog_.cancel();
    recovery_.cancel();
    holdStage_.timer.cancel();
    pendingPrewarm_.cancel();
    secureBlockedHold_.cancel();
    chordTimer_.cancel();
    tap_.reset();
}

// The callback reaches the monitor through self_ instead of a bare this. Both tests count: lock
// fails once the shared pointer is gone, and the inner pointer is null once destruction has begun.
// Unlike makeTap and uptime, startTimer is called without a test for an empty function, so an
// environment must supply it.
Subscription GlobalKeyMonitor::timer(double seconds, bool repeats, std::function<void(GlobalKeyMonitor&)> fire) {
    return environment_.startTimer(seconds, repeats, [weak = std::weak_ptr<GlobalKeyMonitor*>(self_), fire] {
        auto self = weak.lock();
        if (self && *self) fire(**self);
    });
}

void GlobalKeyMonitor::queue(std::function<void(GlobalKeyMonitor&)> work) {
    environment_.queue([weak = std::weak_ptr<GlobalKeyMonitor*>(self_), work = std::move(work)] {
        auto self = weak.lock();
        if (self && *self) work(**self);
    });
}

// ---- The tap ----

bool GlobalKeyMonitor::start(bool quiet) {
    // A repeated start leaves the running tap and a gesture in progress untouched.
    if (tap_) return true;
    // Unlike a recovery that is cancelled before every attempt, the recovery timer ends only
    // when a start succeeds: a failed attempt leaves it ticking (the mend of issue 21).
    reset();
    cancelPendingHold();
    holdStage_ = HoldStage{};
    clearChord();
    dropOwedKeys();
    failedReEnables_ = 0;
    // Starting lifts an earlier give-up, but timeoutRemovals_ is kept: if two removals are still
    // inside the window, the next time-out gives up again at once.
    isGivenUpForGood_ = false;

    const bool trusted = isTrusted();
    std::unique_ptr<KeyboardTap> tap;
    if (environment_.makeTap)
        tap = environment_.makeTap([weak = std::weak_ptr<GlobalKeyMonitor*>(self_)](const TapEvent& event) {
            auto self = weak.lock();
            return self && *self && (*self)->handle(event);
        });
    if (!tap) {
        // Quiet keeps the five-second retries from repeating this warning. It covers this failure
        // alone; a failed attach below is logged regardless.
        if (!quiet)
            keyMonitorLog::warn("key monitor: the keyboard tap could not be made (accessibility_granted=" + keyMonitorLog::trueFalse(trusted) +
                                ") — the X server did not let this program read the keyboard. "
                                "The configured hotkeys are unaffected; only " + doubleTapAndRecordingKeys() + " are off.");
        return false;
    }
    if (!tap->attach()) {
        tap.reset();
        keyMonitorLog::warn(
            "key monitor: CFMachPortCreateRunLoopSource returned nothing — the triggers are off. The configured "
            "hotkeys are unaffected.");
        return false;
    }
    // The tap is stored after attach has succeeded. On the failure paths above tap_ stays empty,
    // so a later start tries again instead of returning early.
    tap_ = std::move(tap);
    tap_->setEnabled(true);
    takenKeys_.clear();
    updateTakenKeys();
    // When the recovery timer itself made this call, its next tick is already posted; cancelling
    // turns that tick into a no-op.
    recovery_.cancel();
    startWatchdog();
    keyMonitorLog::info("key monitor: event tap installed (accessibility_granted=" + keyMonitorLog::trueFalse(trusted) + ")");
    if (!trusted)
        keyMonitorLog::warn(
            "key monitor: the tap was created without the Accessibility grant — the transcript still cannot be typed "
            "until it is granted.");
    return true;
}

// Leaves timeoutRemovals_ and isGivenUpForGood_ alone, so the count of time-outs survives the
// removal that each of them causes.
void GlobalKeyMonitor::stop() {
    watchdog_.cancel();
    recovery_.cancel();
    if (tap_) {
        tap_->setEnabled(false);
        tap_.reset();
        keyMonitorLog::info("key monitor: event tap removed");
    }
    takenKeys_.clear();
    failedReEnables_ = 0;
    reset();
    cancelPendingHold();
    holdStage_ = HoldStage{};
    clearChord();
    dropOwedKeys();
}

// Used when events may have been missed or the tap goes away: the key-up that belongs to a
// swallowed key-down may have passed unseen, so nothing may wait for it any longer.
void GlobalKeyMonitor::dropOwedKeys() {
    consumedKeyDowns_ = 0;
    consumedCopyKeyDown_ = false;
    hasFiredForRecording_ = false;
    refreshArmed();
}

void GlobalKeyMonitor::startWatchdog() {
    watchdog_ = timer(watchdogSeconds, true, [](GlobalKeyMonitor& monitor) { monitor.watchdogTick(); });
}

void GlobalKeyMonitor::watchdogTick() {
    if (!tap_) return;
    // Permission is checked before the tap's state, so a tap that lost it is removed rather than
    // switched on again.
    if (relinquishIfUntrusted()) return;
    if (tap_->isEnabled()) {
        failedReEnables_ = 0;
        return;
    }
    tap_->setEnabled(true);
    // Releases that happened while the tap was off were not seen, so the gesture and the owed keys
    // are dropped whether or not switching on worked.
    reset();
    dropOwedKeys();
    if (tap_->isEnabled()) {
        failedReEnables_ = 0;
        keyMonitorLog::warn("key monitor: the event tap was disabled without notice — re-enabled");
        return;
    }
    // Counts failed ticks in a row: 1 and 2 wait for the next tick, 3 gives up, about two seconds
    // after the first failure. A tick that finds the tap on, or gets it on, starts again from
    // zero.
    if (++failedReEnables_ > 2) {
        keyMonitorLog::warn(
            "key monitor: the event tap stayed disabled after 3 attempts — removing it and retrying. Either the "
            "Accessibility permission was revoked or WindowServer stopped answering; the tap is rebuilt as soon as "
            "that clears.");
        stop();
        // Has to follow stop, which cancels recovery_. The callback comes last, so the owner finds
        // the tap gone and the recovery already running.
        scheduleRecovery();
        if (onDeactivated) onDeactivated();
    }
}

bool GlobalKeyMonitor::relinquishIfUntrusted() {
    // The removal has already been done in this state. A queued call that arrives late must not
    // log it, restart the recovery or call onDeactivated a second time.
    if (!tap_ && (recovery_ || isGivenUpForGood_)) return false;
    if (isTrusted()) return false;
    keyMonitorLog::warn(
        "key monitor: the Accessibility permission is gone — removing the event tap so it cannot hold up the keyboard "
        "and mouse; it is rebuilt once the permission is back");
    stop();
    scheduleRecovery();
    if (onDeactivated) onDeactivated();
    return true;
}

void GlobalKeyMonitor::scheduleRecovery() {
    recovery_ = timer(recoverySeconds, true, [](GlobalKeyMonitor& monitor) {
        // Without permission the tick ends before start, which would otherwise reset the gesture
        // state and try to make a tap.
        if (monitor.tap_ || !monitor.isTrusted()) return;
        if (!monitor.start(true)) return;
        keyMonitorLog::info("key monitor: the event tap was rebuilt after being given up");
        if (monitor.onRecovered) monitor.onRecovered();
    });
}

void GlobalKeyMonitor::relinquishTimedOutTap() {
    if (!tap_ && (recovery_ || isGivenUpForGood_)) return;
    const double t = now();
    std::erase_if(timeoutRemovals_, [t](double at) { return t - at > timeoutWindow; });
    // Counted before the new removal is added. Time-outs at 0, 50 and 100 s find 0, 1 and 2
    // earlier ones, so the third gives up; at 0, 50 and 130 s the first has aged out, and the
    // third still gets a recovery.
    const size_t earlier = timeoutRemovals_.size();
    timeoutRemovals_.push_back(t);
    if (earlier < 2) {
        keyMonitorLog::warn(
            "key monitor: the event tap timed out — removing it rather than switching it back on, so it cannot hold up "
            "the keyboard and mouse; a new one is made in a few seconds if the Accessibility permission is there");
        stop();
        scheduleRecovery();
        if (onDeactivated) onDeactivated();
        return;
    }
    keyMonitorLog::warn(
        "key monitor: the event tap timed out 3 times in 120 s — removing it and not rebuilding it; " +
        doubleTapAndRecordingKeys() + " are off until Reload config or a relaunch");
    stop();
    // No recovery is scheduled here, and this flag makes later relinquish calls return early while
    // there is no tap. A call to start clears it.
    isGivenUpForGood_ = true;
    if (onDeactivated) onDeactivated();
}

// ---- Routing ----

bool GlobalKeyMonitor::handle(const TapEvent& event) {
    using Type = TapEvent::Type;
    if (event.type == Type::disabledByTimeout || event.type == Type::disabledByUserInput) {
        reset();
        dropOwedKeys();
        if (isTrusted()) {
            if (event.type == Type::disabledByUserInput) {
                if (tap_) {
                    keyMonitorLog::warn("key monitor: the event tap was disabled (user input) — re-enabling");
                    tap_->setEnabled(true);
                }
            } else {
                // Deferred because this code runs inside the tap's own handler, and the removal
                // destroys that tap. Re-enabling, as above, can be done on the spot.
                queue([](GlobalKeyMonitor& monitor) { monitor.relinquishTimedOutTap(); });
            }
        } else {
            queue([](GlobalKeyMonitor& monitor) { monitor.relinquishIfUntrusted(); });
        }
        return false;
    }
    if (!isKeyEvent(event.type)) {
        // Suspension stops modifier changes, clicks and scrolls here; key presses and releases
        // still take the path below.
        if (isSuspended) return false;
        if (event.type == Type::flagsChanged) {
            if (!gestures_.empty() || chord_) handleFlagsChanged(event);
            return false;
        }
        const std::string reason = event.type == Type::scrollWheel ? "a scroll" : "a click";
        interruptEngagedHold(reason);
        interruptChord(reason);
        reset(reason);
        return false;
    }
    bool swallow = armed_ && intercept(event);
    // The copy key is tried when the commit and cancel keys have not taken the event, so one press
    // is not handled twice.
    if (!swallow && copyArmed_) swallow = interceptStickyCopy(event);
    traceGlobe(event);
    // A release does not disturb a gesture: letting go of a key typed just before it must not
    // break it.
    if (event.type == Type::keyUp) return swallow;
    if (!isGlobeKey(event.keyCode)) {
        // Keys sent by this process are not the user's typing, so they leave an engaged hold or
        // chord running, though the reset below still applies to them.
        if (event.sourcePid != ownProcessID()) {
            interruptEngagedHold("a key was pressed");
            interruptChord("a key was pressed");
        }
        // Which key it was stays out of the log: it was typed in another application.
        reset("a key went down");
    }
    return swallow;
}

double GlobalKeyMonitor::eventTime(const TapEvent& event, double uptime) {
    if (event.timestamp == 0) return uptime;
    // The stamp is the desktop's monotonic clock in milliseconds, wrapped at 2^32: read it as
    // the time nearest to now that it can stand for.
    constexpr double wrap = 4294967296.0;
    // With an uptime of 4294967.5 s and a stamp of 104, taken just after the wrap, the difference
    // is 4294967396 and the remainder 100: the event is 100 ms old. A remainder above half the
    // wrap means a stamp slightly ahead of now and becomes negative.
    double behind = std::fmod(uptime * 1000 - double(event.timestamp), wrap);
    if (behind < 0) behind += wrap;
    if (behind > wrap / 2) behind -= wrap;
    const double at = uptime - behind / 1000;
    // A stamp 20 ms ahead is cut back to now, so an event does not lie in the future. One five
    // seconds or more away is not believed, and now is used instead.
    if (std::fabs(at - uptime) < 5) return std::min(uptime, at);
    return uptime;
}

void GlobalKeyMonitor::traceGlobe(const TapEvent& event) {
    // The key test keeps other keys out of the trace, and the level test avoids building the text
    // when debug logging is off.
    if (!isGlobeKey(event.keyCode) || !keyMonitorLog::debugEnabled()) return;
    const double uptime = now();
    char times[96];
    std::snprintf(times, sizeof times, " at=%.3f now=%.3f", eventTime(event, uptime), uptime);
    keyMonitorLog::debug("key monitor: " + std::string(KeyNames::fnKey) + " event type=" + std::to_string(uint32_t(event.type)) +
                         " key=fn down=" + keyMonitorLog::trueFalse((event.flags & fnFlag) != 0) +
                         " stamp=" + std::to_string(event.timestamp) + times);
}

}  // namespace varnoli
