#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace varnoli {

// Why a recording ended.
enum class RecordingStopReason {
    manual,
    maxDurationReached,
    silenceAfterSpeech,
    audioConfigurationChanged,
    audioLimitReached,
    fileSizeLimitReached,
    forcedStop,
};

inline constexpr std::array<RecordingStopReason, 7> allRecordingStopReasons = {
    RecordingStopReason::manual,           RecordingStopReason::maxDurationReached,
    RecordingStopReason::silenceAfterSpeech, RecordingStopReason::audioConfigurationChanged,
    RecordingStopReason::audioLimitReached, RecordingStopReason::fileSizeLimitReached,
    RecordingStopReason::forcedStop};

// The label of the recorder's stop line: "manual_stop", "max_duration", ...
std::string_view logLabel(RecordingStopReason reason);

// What a stopped recording hands on: the WAV file and its length.
struct FinishedRecording {
    std::filesystem::path url;
    RecordingStopReason stopReason = RecordingStopReason::manual;
    double durationSeconds = 0;  // frames / 16000
    int64_t frameCount = 0;
    friend bool operator==(const FinishedRecording&, const FinishedRecording&) = default;
};

}  // namespace varnoli
