#pragma once
#include "tebrin/Dictation/Formatting/FormatReason.h"
#include "tebrin/Dictation/Service/DictationRunOutcome.h"
#include "tebrin/Settings/Config.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varnoli {
class Replacer;
namespace Transcriber {
class Cancellation;
}

// The two languages the maker's dictation service takes.
enum class ServerLanguage { ja, en };

// Which stages of one dictation go to the maker's service.
struct ServerRoutingPlan {
    bool recognizesOnServer = false;
    bool formatsOnServer = false;
    bool translatesOnServer = false;
    std::optional<ServerLanguage> spokenLanguage;  // none when nothing goes to the service
    bool unsupportedLanguage = false;  // the service would be used, but the language is neither ja nor en
    friend bool operator==(const ServerRoutingPlan&, const ServerRoutingPlan&) = default;
};

// One post-recognition step: a request to the service (formatting and/or translation), or a local
// formatting or translation.
struct ServerStep {
    enum class Kind { server, localFormat, localTranslate };
    Kind kind = Kind::localFormat;
    bool formatting = false;   // server steps only
    bool translation = false;  // server steps only
    friend bool operator==(const ServerStep&, const ServerStep&) = default;
};

namespace ServerRouting {
// Appends a formatting (`format`) or translation stage; a service stage merges into a directly
// preceding service step, a local stage becomes localFormat or localTranslate.
void add(std::vector<ServerStep>& steps, bool server, bool format);
}  // namespace ServerRouting

// What a request to the service carries besides the text.
struct ServerJob {
    ServerLanguage spokenLanguage = ServerLanguage::ja;
    std::string language;
    std::string formattingPreset;
    std::optional<std::string> translationTarget;
    std::vector<std::pair<std::string, std::string>> terms;  // written, spoken
};

// What the steps added to the text.
struct ServerNotes {
    std::optional<std::string> warning;
    std::optional<std::string> flash;
    std::optional<FormatReason> translationFailure;
};

struct ServerStepsFinished {
    std::string text;
    ServerNotes notes;
};
using ServerStepsOutcome = std::variant<ServerStepsFinished, RecognitionRoutingDecision::Ending>;

// What a server run is given by the dictation run: the settings, the prompts, the token, and
// where it reports waiting for the service and the stage it enters.
struct ServerEnvironment {
    Config config;
    std::string systemPrompt;
    std::string translatePrompt;
    std::shared_ptr<Transcriber::Cancellation> cancellation;
    std::function<void(bool)> onAwaitingServer;
    std::function<void(DictationPostProcess::Stage)> onStage;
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

// This build has no account of the maker's service: nothing is ever routed to it, so every
// dictation stays on this computer.
class ServerDictationStandIn final : public ServerDictation {
public:
    ServerRoutingPlan plan(const Config&, bool, const TranscriptPostProcessPlan&) override { return {}; }
    DictationRun::Outcome runFromAudio(const std::filesystem::path&, const ServerRoutingPlan&,
                                       const TranscriptPostProcessPlan&, const Replacer&, RecordingStopReason,
                                       const ServerEnvironment&,
                                       const std::function<void(const TranscriptResult&)>&) override;
    std::optional<ServerJob> makeJob(const Config&, const ServerRoutingPlan&, const std::string&) override {
        return std::nullopt;
    }
    ServerStepsOutcome runSteps(const std::vector<ServerStep>&, const std::string&, const ServerNotes&,
                                const ServerJob&, const ServerEnvironment&) override;
};

}  // namespace varnoli
