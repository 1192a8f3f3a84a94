#pragma once
#include "tebrin/Dictation/Common/HotkeyCommand.h"
#include "tebrin/Dictation/Common/RecordSlot.h"
#include "tebrin/Dictation/Keys/DictationKeyboard.h"
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Input/HotkeyManager.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct Config;

// The one owner of every keyboard trigger of the dictation side. It registers the configured key
// combinations of the voice-key slots and the hotkey commands as global hotkeys (with fallbacks,
// the built-in Ctrl+Alt+Shift+D and the hold-to-record latch), and hands the gesture
// keys, the 🌐⇧ chord, the Return and Escape settings and the recording state to the key monitor
// it owns. It never starts or stops a recording itself: it calls its callbacks and
// asks `phase` what the dictation is doing. Main thread only.
class DictationHotkeys : public DictationKeyboard {
public:
    enum class Phase { idle, recording, processing };

    // Which parts of the registration an edit of the settings touches.
    struct ConfigChange {
        bool triggersChanged = false;        // a voice-key slot's key or press
        bool actionTriggersChanged = false;  // a hotkey command's trigger
        bool listeningKeysChanged = false;   // the Return or Escape setting used while listening
        friend bool operator==(const ConfigChange&, const ConfigChange&) = default;
    };

    // The key monitor is made on `environment` with the gate (this desktop's when none is given).
    explicit DictationHotkeys(GlobalKeyMonitor::Environment environment, std::unique_ptr<SecureInputGate> gate = nullptr);
    ~DictationHotkeys() override;
    DictationHotkeys(const DictationHotkeys&) = delete;
    DictationHotkeys& operator=(const DictationHotkeys&) = delete;

    // ---- Set by the application delegate ----
    bool ownsGlobalInput = true;  // false: another copy owns the keyboard; nothing is registered
    std::function<Phase()> phase;
    std::function<std::optional<std::string>()> processingStage;
    std::function<int()> stickyNoteCount;
    std::optional<std::string> legacyFastTrigger;  // the built-in dictation hotkey, "ctrl+alt+shift+d"
    std::function<bool(const HotkeyCommand&)> commandIsAvailable;
    std::function<void(DictationMode mode, bool handsFree)> onMode;
    std::function<void()> onLatched;
    std::function<void(DictationMode mode)> onRetarget;
    std::function<void()> onStopAndProcess;
    std::function<void()> onHoldPendingBegan;
    std::function<void()> onHoldPendingCancelled;
    std::function<void()> onCancel;
    std::function<void(const HotkeyCommand&)> onCommand;
    std::function<void(const Config&)> onRegistered;
    std::function<bool()> onCopyKey;
    std::function<void()> onDeactivated;
    std::function<void(const std::string& message, double seconds)> onFlash;
    std::function<void(const SecureInputOwner&)> onSecureInputBlocked;
    // The slot's press and mode; by default read from the settings afresh at every call.
    std::function<RecordPress(RecordSlot)> pressStyle;
    std::function<DictationMode(RecordSlot)> slotMode;
    bool holdsKeyMonitorUntilTrusted = false;  // no tap before the accessibility grant
    bool ownUIActive = false;
    bool isSuspended = false;  // a shortcut recorder of the settings listens (read by no one here)
    // The accessibility grant; this desktop asks none.
    std::function<bool()> isTrusted;
    // The application in front, for log lines: its name and identifier.
    std::function<std::string()> frontmostDescription;
    // The uptime clock (the key monitor's by default).
    std::function<double()> uptime;

    // ---- State ----
    std::map<RecordSlot, std::string> activeTriggers;  // what each slot is bound to after the last registration
    std::map<std::string, std::string> activeCommands;  // command label -> the combination registered for it
    bool keyMonitorActive = false;
    bool keyMonitorStartFailed = false;
    std::optional<double> pushToTalkPressedAt;
    bool holdGestureActive = false;
    GlobalKeyMonitor& keyMonitor() { return *keyMonitor_; }

    // ---- Registration and the latch ----
    // Replaces every dictation hotkey by the ones the configuration asks for.
    void registerHotkeys(const Config& config);
    // One log line of the active triggers.
    std::string summary() const;
    // Compares the raw settings: ctrl+alt+t changed to alt+ctrl+t counts as a change. What the
    // voice keys finish with, the HUD and the sticky-note mode count as none of the three.
    static ConfigChange configChange(const Config& from, const Config& to);
    static std::map<RecordSlot, std::string> triggersWithoutGlobalInput();
    void hotkeyPressed(RecordSlot slot);
    void hotkeyReleased(RecordSlot slot);

    // ---- The key monitor ----
    // Hands the gesture keys, the chord and the Return and Escape settings to the key monitor and
    // starts or stops its tap. `force` rebuilds a tap made for other keys and tries a failed start
    // again; a running tap made for the same keys stays. `announceFailure` flashes a failed start.
    void applyKeyMonitorSetting(const Config& config, bool force, bool announceFailure);
    // Tells the key monitor what the dictation is doing now.
    void syncRecordingState();
    void holdBegan(RecordSlot slot);
    void chordPerformed(ModifierChord::Action action, RecordSlot slot);
    std::vector<GlobalKeyMonitor::BoundGesture> boundGestures(const Config& config);
    // The slots whose gesture is bound, in slot order; a later slot on a key an earlier one
    // already uses the same way is left out, with an ERROR line.
    static std::vector<RecordSlot> gestureBindings(const Config& config);
    static std::optional<RecordSlot> chordSlot(const Config& config);
    static bool listeningKeysWanted(const Config& config);
    static bool stickyCopyWanted(const Config& config, int noteCount);
    // What the key monitor watches for: each voice-key slot's key and press, and the Return and
    // Escape settings.
    static std::vector<std::string> watchedKeys(const Config& config);

private:
    std::optional<bool> registerLegacyTrigger(const std::vector<HotkeyManager::Spec>& claimed);
    // Registers a slot's combination with this object's press and release handlers.
    bool registerSlot(const std::string& trigger, RecordSlot slot);
    void wireKeyMonitorCallbacks();
    void commitKey();
    void cancelKey();
    // A closure that runs `work` on this object while it lives.
    std::function<void()> weakly(std::function<void(DictationHotkeys&)> work);

    std::unique_ptr<GlobalKeyMonitor> keyMonitor_;
    std::vector<std::string> tapKeys_;  // the watched keys the running tap was made for
    std::shared_ptr<DictationHotkeys*> self_;
};

std::string_view rawValue(DictationHotkeys::Phase phase);  // "idle", "recording", "processing"

}  // namespace varnoli
