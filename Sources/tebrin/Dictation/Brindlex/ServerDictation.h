#pragma once
#include "tebrin/Dictation/Brindlex/BrindlexDictationClient.h"
#include "tebrin/Dictation/Brindlex/ServerRouting.h"
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Recognition/DictationRunOutcome.h"
#include "tebrin/Settings/Config.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnoli {
class Replacer;
class Translator;
struct DictationRetryItem;
namespace Transcriber {
class Cancellation;
}

// What every request of one dictation shares.
struct ServerJob {
    ServerLanguage spokenLanguage = ServerLanguage::ja;
    std::string language;  // "ja" or "en": the preset lookup, the dictionary and the judgement
    BrindlexDictationRequest::FormattingPreset formattingPreset = BrindlexDictationRequest::FormattingPreset::standard;
    std::string translationTarget;
    std::vector<BrindlexDictationRequest::Term> terms;
    friend bool operator==(const ServerJob&, const ServerJob&) = default;

    // The preset only when formatting, the target only when translating.
    BrindlexDictationRequest request(BrindlexDictationRequest::Input input, bool formatting, bool translation) const;
};

// What the steps added to the text.
struct ServerNotes {
    std::optional<std::string> warning;
    std::optional<std::string> flash;
    std::optional<FormatReason> translationFailure;
    friend bool operator==(const ServerNotes&, const ServerNotes&) = default;
};

struct ServerStepsFinished {
    std::string text;
    ServerNotes notes;
};
using ServerStepsOutcome = std::variant<ServerStepsFinished, RecognitionRoutingDecision::Ending>;

// Judges the service's formatting of a text against the text it falls back to (misreading fixes
// allowed or not, the language): the text to keep, with a warning and a flash.
using ServerFormatJudge = std::function<Formatter::Result(const std::string& formatted, const std::string& fallback,
                                                          bool allowingMisreadingFixes, const std::string& language)>;
// Keeps a failed dictation (with its recording for audio); true when kept.
using ServerEnqueue = std::function<bool(const DictationRetryItem& item, const std::optional<std::filesystem::path>& audio)>;

// What a server run is given: the settings, the prompts, the token, how it sends and keeps, the
// local steps, and where it reports waiting for the service and the stage it enters. Empty
// callbacks take the defaults: the shared account's client, the shared retry queue, the drift
// guard's judgement.
struct ServerEnvironment {
    Config config;
    std::string systemPrompt;
    std::string translatePrompt;
    std::shared_ptr<Transcriber::Cancellation> cancellation;
    std::function<void(bool)> onAwaitingServer;
    std::function<void(DictationPostProcess::Stage)> onStage;
    BrindlexDictationSend send;
    ServerEnqueue enqueue;
    std::shared_ptr<Formatter> formatter;
    std::shared_ptr<Translator> translator;
    ServerFormatJudge judge;
};

// Dictation through the maker's service: which stages it takes, a whole run from the recording,
// and formatting or translation of a text recognised on this computer.
class ServerDictation {
public:
    virtual ~ServerDictation() = default;
    virtual ServerRoutingPlan plan(const Config& config, bool usable, const TranscriptPostProcessPlan& stages) = 0;
    virtual DictationRun::Outcome runFromAudio(const std::filesystem::path& wav, const ServerRoutingPlan& plan,
                                               const TranscriptPostProcessPlan& stages, const Replacer& replacer,
                                               RecordingStopReason stopReason, const ServerEnvironment& environment,
                                               const std::function<void(const TranscriptResult&)>& onRecognized) = 0;
    // None when the plan has no spoken language.
    virtual std::optional<ServerJob> makeJob(const Config& config, const ServerRoutingPlan& plan,
                                             const std::string& systemPrompt) = 0;
    virtual ServerStepsOutcome runSteps(const std::vector<ServerStep>& steps, const std::string& text,
                                        const ServerNotes& notes, const ServerJob& job,
                                        const ServerEnvironment& environment) = 0;
};

}  // namespace varnoli
