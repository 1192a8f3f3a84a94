#pragma once
#include "tebrin/Dictation/Common/DictationMode.h"
#include "tebrin/Dictation/Common/RecordSlot.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

// The answer to every request to start, stop or cancel a dictation. The first four kinds carry
// the mode of the dictation concerned.
struct ControlOutcome {
    enum class Kind {
        started,
        stopped,
        alreadyRecording,
        busyProcessing,
        cancelledRecording,
        cancelledProcessing,
        ownWindowFocused,
        notRecording,
        nothingToCancel,
        noAudio,
        recorderFailed,
        microphonePending,
        microphoneDenied,  // refused by the platform or the sound server: asking again will not help
    };
    // Why the recorder did not start (`recorderFailed` only), for a message the user can act on.
    enum class RecorderCause { other, noSoundServer, noMicrophone };
    Kind kind = Kind::notRecording;
    DictationMode mode = DictationMode::fast;  // for the first four kinds only
    RecorderCause recorderCause = RecorderCause::other;

    static ControlOutcome with(Kind kind, DictationMode mode) { return {kind, mode}; }
    static ControlOutcome of(Kind kind) { return {kind, DictationMode::fast}; }
    bool hasMode() const { return kind <= Kind::busyProcessing; }
    // "started(fast)", "already_recording(translate)", "cancelled_recording", ...
    std::string label() const;
    friend bool operator==(const ControlOutcome& a, const ControlOutcome& b) {
        return a.kind == b.kind && (!a.hasMode() || a.mode == b.mode);
    }
};

// A request: record in a mode, stop, or cancel.
struct ControlAction {
    enum class Kind { record, stop, cancel };
    Kind kind = Kind::stop;
    DictationMode mode = DictationMode::fast;  // for `record`

    static ControlAction record(DictationMode mode) { return {Kind::record, mode}; }
    static ControlAction stop() { return {Kind::stop, DictationMode::fast}; }
    static ControlAction cancel() { return {Kind::cancel, DictationMode::fast}; }
    std::string label() const;  // "record(fast)", "stop", "cancel"
    friend bool operator==(const ControlAction& a, const ControlAction& b) {
        return a.kind == b.kind && (a.kind != Kind::record || a.mode == b.mode);
    }
};

// The dictation side as an outside caller sees it.
struct ControlState {
    struct Trigger {
        std::string configured;  // the slot's setting, e.g. "fn" or "ctrl+alt+t"
        std::string press;       // "hold" or "toggle"
        std::string active;      // what the last registration made of it; empty before the first
        friend bool operator==(const Trigger&, const Trigger&) = default;
    };

    std::string phase = "idle";  // "idle", "recording" or "processing"
    std::optional<std::string> mode;
    std::string dictationFinish;
    std::map<RecordSlot, Trigger> triggers;
    bool microphoneGranted = false;
    bool accessibilityGranted = false;

    // "dictation_finish", then per slot "trigger_<slot>", "trigger_<slot>_press" (only for the
    // slots with a press setting of their own) and "active_trigger_<slot>", in slot order.
    std::vector<std::pair<std::string, std::string>> triggerFields() const;
    // The configured trigger and press of every slot, with the active trigger the registration
    // reported (empty text for a slot it has no entry for).
    static std::map<RecordSlot, Trigger> triggersOf(const Config& config,
                                                   const std::map<RecordSlot, std::string>& activeTriggers);
};

// How the dictation control routes reach the application; main thread only.
class ControlServerHost {
public:
    virtual ~ControlServerHost() = default;
    virtual ControlState controlState() = 0;
    virtual ControlOutcome controlPerform(const ControlAction& action) = 0;
};

}  // namespace varnoli
