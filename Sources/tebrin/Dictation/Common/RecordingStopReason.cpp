/*
 * Maps each stop reason to a fixed label through a switch without a default branch, so a value
 * outside the enumeration falls through to the last return and is labelled as a manual stop.
 */
#include "tebrin/Dictation/Common/RecordingStopReason.h"

namespace varnoli {

std::string_view logLabel(RecordingStopReason reason) {
    switch (reason) {
    case RecordingStopReason::manual: return "manual_stop";
    case RecordingStopReason::maxDurationReached: return "max_duration";
    case RecordingStopReason::silenceAfterSpeech: return "silence_after_speech";
    case RecordingStopReason::audioConfigurationChanged: return "audio_configuration_changed";
    case RecordingStopReason::audioLimitReached: return "audio_limit";
    case RecordingStopReason::fileSizeLimitReached: return "file_size_limit";
    case RecordingStopReason::forcedStop: return "forced_stop";
    }
    return "manual_stop";
}

}  // namespace varnoli
