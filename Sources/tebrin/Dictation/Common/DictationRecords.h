#pragma once
#include "tebrin/Dictation/Common/DictationMode.h"
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Common/RecordingStopReason.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The plain values that carry one dictation from the end of its recording to the delivered text.
namespace varnoli {

// Only the speaker's own ending of a recording (the key, or falling silent) leaves it complete; every
// other stop reason cuts it off.
std::string_view cutoffKey(RecordingStopReason reason);  // the interface-text key explaining the cut-off
bool recordingIsComplete(RecordingStopReason reason);

// The first stop reason of a recording wins; later requests for the same recording are refused.
struct RecordingStopArbitrator {
    std::optional<RecordingStopReason> chosenReason;

    // Accepts the reason when the service is recording and none was accepted yet.
    bool accept(RecordingStopReason reason, bool isRecording);
    // A new recording, a cancelled one, or a stop that gave back no recording.
    void reset() { chosenReason.reset(); }
};

// The recording was cut off for that reason.
struct TranscriptCutoffReason {
    RecordingStopReason recording = RecordingStopReason::manual;
    friend bool operator==(const TranscriptCutoffReason&, const TranscriptCutoffReason&) = default;
};

// Whether a transcript covers everything that was said: complete, or cut off for a reason.
struct TranscriptCompletion {
    std::optional<TranscriptCutoffReason> cutoff;  // none: complete

    static TranscriptCompletion complete() { return {}; }
    static TranscriptCompletion incomplete(RecordingStopReason reason) { return {TranscriptCutoffReason{reason}}; }
    // The completion of a transcript of a recording that ended for this reason.
    static TranscriptCompletion of(RecordingStopReason reason);
    bool isComplete() const { return !cutoff; }
    friend bool operator==(const TranscriptCompletion&, const TranscriptCompletion&) = default;
};

// What a recogniser heard.
struct TranscriptResult {
    std::string text;
    TranscriptCompletion completion;
    double elapsed = 0;
    friend bool operator==(const TranscriptResult&, const TranscriptResult&) = default;
};

// What one recognition leads to.
struct RecognitionRoutingDecision {
    struct Proceed {
        TranscriptResult result;
        friend bool operator==(const Proceed&, const Proceed&) = default;
    };
    struct Failed {
        std::string flash;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct NothingTranscribed {
        friend bool operator==(const NothingTranscribed&, const NothingTranscribed&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    std::variant<Proceed, Failed, NothingTranscribed, Cancelled> value;
    friend bool operator==(const RecognitionRoutingDecision&, const RecognitionRoutingDecision&) = default;

    // How a dictation ends when it produces no text to insert.
    struct Ending {
        enum class Kind { failed, keptForRetry, nothingTranscribed, cancelled };
        Kind kind = Kind::nothingTranscribed;
        std::string payload;  // the flash text of `failed`, the reason of `keptForRetry`

        static Ending failed(std::string flash) { return {Kind::failed, std::move(flash)}; }
        static Ending keptForRetry(std::string reason) { return {Kind::keptForRetry, std::move(reason)}; }
        static Ending nothingTranscribed() { return {Kind::nothingTranscribed, {}}; }
        static Ending cancelled() { return {Kind::cancelled, {}}; }
        friend bool operator==(const Ending&, const Ending&) = default;
    };
};

// What is to happen to a transcript after recognition.
struct TranscriptPostProcessPlan {
    bool shouldFormat = false;
    bool shouldTranslate = false;
    std::optional<FormatReason> warning;  // why post-processing is skipped
    std::optional<std::string> flash;     // shown when the skipped transcript is inserted
    bool routesThroughTranslationWarning = false;
    friend bool operator==(const TranscriptPostProcessPlan&, const TranscriptPostProcessPlan&) = default;

    // A cut-off transcript is inserted as heard, never formatted or translated, with a warning
    // that says why; a fast dictation gets one only when the microphone stopped under it.
    static TranscriptPostProcessPlan plan(DictationMode mode, const TranscriptCompletion& completion);
};

namespace TranscriptBodyLog {
// One debug line about a transcript body; the text of a cut-off transcript never reaches the log,
// only its length. Nothing is built unless debug logging is on.
void debug(std::string_view label, std::string_view text, const TranscriptCompletion& completion);
}  // namespace TranscriptBodyLog

namespace DictationPostProcess {
enum class Stage { formatting, translating };

// The text after post-processing, with what delivery must show about it.
struct Result {
    std::string text;
    std::optional<std::string> warning;
    std::optional<std::string> flash;
    std::optional<FormatReason> translationFailure;
    std::optional<std::string> recognizedText;  // filled in by the dictation service
    // Why formatting was skipped when the user was told so before and is not told again.
    std::optional<std::string> quietWarning = {};
    friend bool operator==(const Result&, const Result&) = default;
};
}  // namespace DictationPostProcess

// The outer key's English and interface text, each formatted with the inner reason's text first;
// the key is the outer key.
FormatReason nestedReason(const FormatReason& inner, std::string_view outerKey);

}  // namespace varnoli
