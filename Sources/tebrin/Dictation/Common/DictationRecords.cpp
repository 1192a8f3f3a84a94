/*
 * Holds the rules for what a recording's ending does to its transcript. One table maps each stop
 * reason to an explanation key and to whether the recording counts as complete.
 * TranscriptCompletion::of() carries that verdict on, and TranscriptPostProcessPlan::plan() uses
 * it to allow or skip formatting and translation. The debug log follows the same completion when
 * it decides whether to show the text.
 */
#include "tebrin/Dictation/Common/DictationRecords.h"

#include "TebrinAPI/Foundations/Graphemes.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

namespace varnoli {
namespace {

struct StopReasonRow {
    std::string_view cutoffKey;
    bool complete;
};

// The two complete reasons also have a key, since a cut-off value can be built directly with any
// reason and cause() must still find a text for it.
StopReasonRow row(RecordingStopReason reason) {
    switch (reason) {
    case RecordingStopReason::manual: return {"dictation.error.cutoff.midSentence", true};
    case RecordingStopReason::maxDurationReached: return {"dictation.error.cutoff.maxDuration", false};
    case RecordingStopReason::silenceAfterSpeech:
        return {"dictation.error.cutoff.midSentence", true};
    case RecordingStopReason::audioConfigurationChanged:
        return {"dictation.error.cutoff.audioDeviceChanged", false};
    case RecordingStopReason::audioLimitReached: return {"dictation.error.cutoff.audioLimit", false};
    case RecordingStopReason::fileSizeLimitReached:
        return {"dictation.error.cutoff.fileSizeLimit", false};
    case RecordingStopReason::forcedStop: return {"dictation.error.cutoff.forcedStop", false};
    }
    // A value outside the enum counts as cut off, so its transcript is not formatted or
    // translated.
    return {"dictation.error.cutoff.forcedStop", false};
}

// Why a cut-off transcript is what it is.
FormatReason cause(const TranscriptCutoffReason& cutoff) {
    std::string key(cutoffKey(cutoff.recording));
    return {L10n::english(key), L10n::localized(key), key};
}

}  // namespace

std::string_view cutoffKey(RecordingStopReason reason) { return row(reason).cutoffKey; }
bool recordingIsComplete(RecordingStopReason reason) { return row(reason).complete; }

bool RecordingStopArbitrator::accept(RecordingStopReason reason, bool isRecording) {
    // A refused call leaves the chosen reason alone: if maxDurationReached was accepted and manual
    // follows, the recording still counts as cut off until reset() is called.
    if (!isRecording || chosenReason) return false;
    chosenReason = reason;
    return true;
}

TranscriptCompletion TranscriptCompletion::of(RecordingStopReason reason) {
    return recordingIsComplete(reason) ? complete() : incomplete(reason);
}

FormatReason nestedReason(const FormatReason& inner, std::string_view outerKey) {
    return FormatReason::nested(outerKey, inner);
}

TranscriptPostProcessPlan TranscriptPostProcessPlan::plan(DictationMode mode, const TranscriptCompletion& completion) {
    // A complete transcript is formatted in both non-fast modes, so translate sets both flags,
    // format sets only the first and fast sets neither.
    if (completion.isComplete())
        return {mode != DictationMode::fast, mode == DictationMode::translate, std::nullopt, std::nullopt, false};
    // Safe to dereference, because an incomplete completion is one whose cutoff is set.
    const RecordingStopReason stop = completion.cutoff->recording;
    // The microphone or the sound server going away ends a recording the user did not end, and
    // what they said after it is lost: they are told so in every mode, a fast one too.
    const bool microphoneStopped = stop == RecordingStopReason::audioConfigurationChanged;
    if (mode == DictationMode::fast) {
        // A fast dictation asked for no processing, so nothing was skipped and the default plan,
        // without warning or flash, is enough.
        if (!microphoneStopped) return {};
        return {false, false, cause(*completion.cutoff), L10n::localized("dictation.flash.microphoneStopped"), false};
    }
    const bool limit = stop == RecordingStopReason::maxDurationReached;
    // The warning wraps the cause of the cut-off in a text about the skipped stage, while the
    // flash is chosen separately: microphone first, then the duration limit, then a general text
    // for every other reason.
    if (mode == DictationMode::format)
        return {false, false, nestedReason(cause(*completion.cutoff), "dictation.error.cutoff.skippedFormatting"),
                L10n::localized(microphoneStopped ? "dictation.flash.microphoneStopped.inserted"
                                : limit           ? "dictation.flash.limitReached.inserted"
                                                  : "dictation.flash.incomplete.inserted"),
                false};
    // Only translate mode is left here, and it alone sets the last flag, which routes the result
    // through the translation warning.
    return {false, false, nestedReason(cause(*completion.cutoff), "dictation.error.cutoff.skippedTranslation"),
            L10n::localized(microphoneStopped ? "dictation.flash.microphoneStopped.untranslated"
                            : limit           ? "dictation.flash.limitReached.untranslated"
                                              : "dictation.flash.incomplete.untranslated"),
            true};
}

void TranscriptBodyLog::debug(std::string_view label, std::string_view text, const TranscriptCompletion& completion) {
    // Leaving early spares the quoting and the grapheme count when debug logging is off.
    if (!appLog().debugEnabled()) return;
    if (completion.isComplete()) {
        appLog().log(LogLevel::debug, std::string(label) + "=" + quotedText(text));
        return;
    }
    appLog().log(LogLevel::debug, std::string(label) + " withheld because completion=recording_" +
                                      std::string(logLabel(completion.cutoff->recording)) + "; " +
                                      std::to_string(Graphemes::ends(text).size()) + " chars");
}

}  // namespace varnoli
