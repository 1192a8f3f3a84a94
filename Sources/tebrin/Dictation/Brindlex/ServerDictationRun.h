#pragma once
#include "tebrin/Dictation/Brindlex/ServerDictation.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnoli {

// One dictation through the maker's service: the recording sent for recognition (and formatting
// and translation when they follow directly), the dictionary and the judgement applied to what
// comes back, then the remaining steps, each one request to the service or a local formatter or
// translator run. A failure that sending again may cure keeps the dictation in the retry queue;
// the run itself never retries. Blocks the queue that calls it.
class ServerDictationRun final : public ServerDictation {
public:
    ServerRoutingPlan plan(const Config& config, bool usable, const TranscriptPostProcessPlan& stages) override;
    DictationRun::Outcome runFromAudio(const std::filesystem::path& wav, const ServerRoutingPlan& plan,
                                       const TranscriptPostProcessPlan& stages, const Replacer& replacer,
                                       RecordingStopReason stopReason, const ServerEnvironment& environment,
                                       const std::function<void(const TranscriptResult&)>& onRecognized) override;
    std::optional<ServerJob> makeJob(const Config& config, const ServerRoutingPlan& plan,
                                     const std::string& systemPrompt) override;
    ServerStepsOutcome runSteps(const std::vector<ServerStep>& steps, const std::string& text, const ServerNotes& notes,
                                const ServerJob& job, const ServerEnvironment& environment) override;

    // The recording's request input: the whole file (taken over, not copied), its SHA-256 and its
    // length (at least 1 ms).
    static BrindlexDictationRequest::Audio audioInput(std::string wav, int64_t durationMs);
    // The formatter's verdict on the service's formatting: what of it still says what was
    // dictated, else the fallback with the reason as the warning.
    static Formatter::Result judge(const std::string& formatted, const std::string& fallback,
                                   bool allowingMisreadingFixes, const std::string& language);
    // The service's formatted and translated texts applied to the text (blank ones leave it, with
    // the warning or translation failure that says so).
    static void applyServerTexts(std::string& text, ServerNotes& notes, const BrindlexDictationOutcome& answer,
                                 bool formatting, bool translation, const Config& config, const std::string& language,
                                 const ServerFormatJudge& judge);
};

// The audio length of a WAV file's bytes in whole milliseconds; none when it is not a RIFF/WAVE
// file with a "fmt " chunk before its "data" chunk.
namespace WAVDuration {
std::optional<int64_t> milliseconds(std::string_view wav);
}

}  // namespace varnoli
