#pragma once
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyboardTap.h"
#include "tebrin/Dictation/Keys/ModifierChord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {

class MainQueue;
class SecureInputGate;
struct SecureInputOwner;

// The keyboard and mouse of every application, watched through one keyboard tap: the modifier
// gestures that start and stop a dictation (double tap, hold, hands-free stop), the 🌐⇧ chord,
// the bare Return, keypad Enter and Escape that commit or cancel a running dictation, and ⌘C
// (Ctrl+C here) over a sticky note. It keeps the tap alive with a one-second watchdog, removes it
// when it times out, and rebuilds it every five seconds after that.
//
// Everything runs on the main thread. The platform comes in through `Environment` and the four
// probes, so the logic runs on plain event records, fake timers and a fake clock.
//
// Log lines never carry a key code or a character typed in another application: keys are named
// only when they are gesture keys ("fn", "control (left)" ...) or the commit and cancel keys.
class GlobalKeyMonitor {
public:
    // What the monitor takes from the process around it.
    struct Environment {
        // Creates a tap that gives every event to the handler; none when the desktop refuses one.
        std::function<std::unique_ptr<KeyboardTap>(KeyboardTap::Handler)> makeTap;
        // Runs `fire` on the main thread after `seconds`, once or (repeats) every `seconds`,
        // until the subscription ends.
        std::function<Subscription(double seconds, bool repeats, std::function<void()> fire)> startTimer;
        // Runs work on the main queue, after whatever runs now.
        std::function<void(std::function<void()>)> queue;
        // The uptime clock in seconds.
        std::function<double()> uptime;
    };
    // The X11 tap, timers and deferred work on the main queue, the system's uptime clock.
    static Environment desktop(MainQueue& main);

    static constexpr uint64_t shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000,
                              commandFlag = 0x100000, fnFlag = 0x800000;
    static constexpr uint64_t modifierMask = 0x9E0000;
    static constexpr int64_t fnKeyCode = 63;

    // A gesture on a modifier key: a double tap or a hold of any of its key codes.
    struct Gesture {
        enum class Kind { doubleTap, hold };
        // A key used one way: the conflict rules and the owner compare claims.
        struct Claim {
            int64_t keyCode = 0;
            bool hold = false;
            auto operator<=>(const Claim&) const = default;
        };

        std::set<int64_t> keyCodes;
        uint64_t flag = 0;
        Kind kind = Kind::doubleTap;
        bool operator==(const Gesture&) const = default;

        // The key codes and flag of a gesture key name ("control", "fn", "command_left" ...).
        static std::optional<std::pair<std::set<int64_t>, uint64_t>> keys(std::string_view name);
        // "fn:hold" is a hold of fn, "control:toggle" a double tap of Control; none otherwise.
        static std::optional<Gesture> named(std::string_view id);
        std::vector<Claim> claims() const;
    };

    struct BoundGesture {
        Gesture gesture;
        std::function<void()> action;                // the gesture fired
        std::function<void()> holdEnded;             // the engaged hold was let go
        std::function<void()> holdPendingBegan;      // a hold may be starting (prewarm)
        std::function<void()> holdPendingCancelled;  // the possible hold did not happen
        std::function<void()> holdInterrupted;       // another key, click or scroll during the hold
    };

    struct BoundChord {
        std::function<void(ModifierChord::Action)> perform;
    };

    // The double-tap detector.
    struct Stage {
        enum class Kind { firstDown, armed, secondDown, idle };
        Kind kind = Kind::idle;
        int64_t keyCode = 0;
        double at = 0;  // the press or release that entered the stage
        bool operator==(const Stage&) const = default;
    };
    enum class HoldKind { pending, holding, idle };

    // The commit and cancel keys and their bits in the owed key-ups.
    static constexpr int64_t returnKey = 36, keypadEnterKey = 76, escapeKey = 53, copyKey = 8;

    explicit GlobalKeyMonitor(std::unique_ptr<SecureInputGate> secureInput, Environment environment);
    ~GlobalKeyMonitor();
    GlobalKeyMonitor(const GlobalKeyMonitor&) = delete;
    GlobalKeyMonitor& operator=(const GlobalKeyMonitor&) = delete;

    // ---- The four probes (replaceable) ----
    std::function<bool(uint64_t flag)> isKeyDown;     // every bit of the flag held right now
    std::function<double()> lastModifierChange;       // uptime of the latest modifier change
    std::function<bool()> isTrusted;                  // nothing to grant on this desktop: true
    std::function<double()> now;                      // the uptime clock

    // ---- Callbacks, set by the owner ----
    std::function<void()> onCommitKey;    // a bare Return or keypad Enter was swallowed while recording
    std::function<void()> onCancelKey;    // a bare Escape was swallowed
    std::function<void()> onDeactivated;  // the tap was taken away
    std::function<void()> onRecovered;    // the recovery timer rebuilt the tap
    std::function<bool()> onCopyKey;      // ⌘C over a sticky note; true when it was handled
    std::function<void(const SecureInputOwner&)> onSecureInputBlocked;

    // ---- Settings, written by the owner and the application delegate (then refreshArmed()) ----
    bool enterCommitEnabled = true;
    bool escCancelEnabled = true;
    bool stickyCopyEnabled = false;
    bool isSuspended = false;  // a shortcut recorder of the settings is listening
    bool ownUIActive = false;  // one of our own menus or windows has the keyboard

    // ---- Lifecycle ----
    // Installs the tap; true when one is installed (also when one already was). `quiet` keeps a
    // failure out of the log.
    bool start(bool quiet);
    // Removes the tap and every timer and drops every gesture in progress.
    void stop();
    // The routing of one tapped event; true swallows it.
    bool handle(const TapEvent& event);
    // The time of an event on the uptime clock.
    static double eventTime(const TapEvent& event, double uptime);

    // ---- Gestures ----
    void setGestures(std::vector<BoundGesture> gestures);
    const std::vector<BoundGesture>& gestures() const { return gestures_; }
    void setChord(std::optional<BoundChord> chord);
    bool hasChord() const { return chord_.has_value(); }
    void clearChord();
    // Drops the press in progress; a reason is logged at debug level when something was dropped.
    void reset(const std::optional<std::string>& reason = std::nullopt);
    void interruptEngagedHold(const std::string& reason);
    void interruptChord(const std::string& reason);
    static Gesture chordStopGesture();

    // ---- Recording state and the commit and cancel keys ----
    // Turning true clears hasFiredForRecording; turning false drops the hands-free stopper.
    void setRecording(bool recording);
    // Turning true clears typedWhileProcessing and hasFiredForRecording; false clears the former.
    void setProcessing(bool processing);
    bool isRecording() const { return isRecording_; }
    bool isProcessing() const { return isProcessing_; }
    void refreshArmed();
    double lastCancelKeyUptime() const { return lastCancelKeyUptime_; }

    // ---- State, for the owner and for tests ----
    bool hasTap() const { return tap_ != nullptr; }
    bool isGivenUpForGood() const { return isGivenUpForGood_; }
    bool isRecovering() const { return bool(recovery_); }
    bool armed() const { return armed_; }
    bool copyArmed() const { return copyArmed_; }
    uint8_t consumedKeyDowns() const { return consumedKeyDowns_; }
    bool hasFiredForRecording() const { return hasFiredForRecording_; }
    bool typedWhileProcessing() const { return typedWhileProcessing_; }
    const Stage& stage() const { return stage_; }
    HoldKind holdStage() const { return holdStage_.kind; }
    int64_t holdKeyCode() const { return holdStage_.keyCode; }
    const ModifierChord& chordState() const { return chordState_; }
    bool hasStopper() const { return stopper_.has_value(); }
    double lastFireTime() const { return lastFireTime_; }
    int failedReEnables() const { return failedReEnables_; }
    // The keys the tap holds back from the applications now.
    const std::vector<KeyboardTap::TakenKey>& takenKeys() const { return takenKeys_; }

    static int64_t ownProcessID();

private:
    struct HoldStage {
        HoldKind kind = HoldKind::idle;
        int64_t keyCode = 0;
        Subscription timer;                  // pending: the hold timer
        std::function<void()> cancelled;     // pending: the binding's holdPendingCancelled
        std::function<void()> action;        // pending: the binding's action
        std::function<void()> interruption;  // the binding's holdInterrupted; none while holding fn
    };
    struct Stopper {
        Gesture gesture;
        std::function<void()> action;
    };

    // Lifecycle (GlobalKeyMonitor.cpp)
    void startWatchdog();
    void watchdogTick();
    bool relinquishIfUntrusted();
    void scheduleRecovery();
    void relinquishTimedOutTap();
    void dropOwedKeys();
    void traceGlobe(const TapEvent& event);
    void updateTakenKeys();
    Subscription timer(double seconds, bool repeats, std::function<void(GlobalKeyMonitor&)> fire);
    void queue(std::function<void(GlobalKeyMonitor&)> work);

    // Gestures (GlobalKeyMonitorGestures.cpp)
    void handleFlagsChanged(const TapEvent& event);
    const BoundGesture* holdBinding(int64_t keyCode) const;
    const BoundGesture* doubleTapBinding(int64_t keyCode) const;
    bool hasForeignModifier(uint64_t flags, uint64_t flag) const;
    void handleHoldTransition(const BoundGesture& binding, int64_t keyCode, bool isDown, double at);
    void holdTimerFired(int64_t keyCode, uint64_t flag, double pressedAt, double holdSeconds);
    void handleDoubleTapTransition(const BoundGesture& binding, int64_t keyCode, bool isDown, double maxTap, double at);
    void handleStopper(const TapEvent& event, double at);
    void cancelPendingHold();
    void noteGestureBlockedBySecureInput(const TapEvent& event);
    void reportSecureInputDrop(bool hold);

    // The chord (GlobalKeyMonitorChord.cpp)
    bool handleChord(int64_t keyCode, uint64_t flags, double at);
    void carryOut(const std::vector<ModifierChord::Action>& actions, double at);
    void chordTimerFired();

    // The commit, cancel and copy keys (GlobalKeyMonitorIntercept.cpp)
    bool intercept(const TapEvent& event);
    bool interceptStickyCopy(const TapEvent& event);

    Environment environment_;
    std::unique_ptr<SecureInputGate> secureInput_;
    std::vector<BoundGesture> gestures_;
    std::optional<BoundChord> chord_;
    ModifierChord chordState_;
    Subscription chordTimer_;
    std::optional<int64_t> lastShiftKeyCode_;
    bool isRecording_ = false;
    std::optional<Stopper> stopper_;
    std::optional<int64_t> stopPressKey_;
    double stopPressDownAt_ = 0;
    double stopperArmedAt_ = 0;
    bool isProcessing_ = false;
    bool typedWhileProcessing_ = false;
    double lastCancelKeyUptime_ = 0;
    std::unique_ptr<KeyboardTap> tap_;
    Subscription watchdog_;
    int failedReEnables_ = 0;
    Subscription recovery_;
    std::vector<double> timeoutRemovals_;
    bool isGivenUpForGood_ = false;
    Stage stage_;
    double lastFireTime_ = -1000.0;
    HoldStage holdStage_;
    Subscription pendingPrewarm_;
    bool pendingPrewarmFired_ = false;
    Subscription secureBlockedHold_;
    uint8_t consumedKeyDowns_ = 0;
    bool consumedCopyKeyDown_ = false;
    bool hasFiredForRecording_ = false;
    bool armed_ = false;
    bool copyArmed_ = false;
    std::vector<KeyboardTap::TakenKey> takenKeys_;
    // Timers and deferred work hold this weakly: once the monitor is gone they do nothing.
    std::shared_ptr<GlobalKeyMonitor*> self_;
};

// How log lines name a modifier key: the gesture key names of the settings, with the side where
// the key has two ("fn", "shift (left)", "command_left"); "another key" for any other code.
std::string gestureKeyName(int64_t keyCode);

}  // namespace varnoli
