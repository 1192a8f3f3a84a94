#pragma once
#include "tebrin/Dictation/Recognition/DictationRunOutcome.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {
struct Config;
class Replacer;
class ReplacerCache;
class SpeechRecognizer;
class ServerDictation;
class QuestionRechecker;
class TranscriptRules;
class Formatter;
class Translator;
class WhisperHelper;
namespace Transcriber {
class Cancellation;
}
namespace ScreenContext {
class Pending;
}
}  // namespace varnoli

// One dictation from the finished recording to the text to deliver: recognition on the maker's
// service or on this computer, the question recheck, the text rules, formatting and translation,
// and the last layer. Runs on the dictation work queue and blocks it; keeps no state between runs.
namespace varnoli::DictationRun {

// The neighbouring subsystems a run calls. Tests put fakes in their place.
struct Neighbours {
    std::shared_ptr<SpeechRecognizer> speech;  // the platform's speech recogniser
    std::shared_ptr<ServerDictation> server;
    std::shared_ptr<QuestionRechecker> recheck;
    std::shared_ptr<TranscriptRules> rules;
    std::shared_ptr<Formatter> formatter;
    std::shared_ptr<Translator> translator;
    // The language code of the desktop's locale; none when it has none.
    std::function<std::optional<std::string>()> currentLanguageCode;
    // The recognition hint of a voice edit being dictated; none when no voice edit is pending.
    std::function<std::optional<std::string>()> voiceEditHint;
    // The word dictionaries' replacers, kept between runs; none: each run builds its own.
    std::shared_ptr<ReplacerCache> replacers;
    // The helper that keeps whisper loaded between dictations; none: whisper-cli runs each time.
    std::shared_ptr<WhisperHelper> whisperHelper{};
};
// The platform's recogniser and what this build has of the other subsystems.
const Neighbours& standardNeighbours();

using RecognizedHandler = std::function<void(const TranscriptResult&)>;
using StageHandler = std::function<void(DictationPostProcess::Stage)>;
using AwaitingServerHandler = std::function<void(bool)>;
using StepHandler = std::function<void(Step)>;

// Never throws: every failure becomes an ending. Handlers left empty do nothing.
Outcome run(const std::filesystem::path& wav, const Config& config, const Replacer& replacer, const std::string& vocab,
            RecordingStopReason stopReason, const TranscriptPostProcessPlan& plan, const std::string& systemPrompt,
            const std::string& translatePrompt, const std::shared_ptr<Transcriber::Cancellation>& cancellation,
            bool serverUsable, const std::shared_ptr<ScreenContext::Pending>& screenContext,
            const RecognizedHandler& onRecognized, const StageHandler& onStage,
            const AwaitingServerHandler& onAwaitingServer, const StepHandler& onStep,
            const Neighbours& with = standardNeighbours());

// The final rule of every run: keeps untranslated Japanese output from losing the sentence-final
// particles the speaker said, and a lone word from gaining a full stop. Only the processed text of
// a transcript changes; endings pass through.
Outcome lastLayer(const Outcome& outcome, const TranscriptPostProcessPlan& plan, const Config& config,
                  const std::string& systemPrompt, TranscriptRules& rules);
Outcome lastLayer(const Outcome& outcome, const TranscriptPostProcessPlan& plan, const Config& config,
                  const std::string& systemPrompt);

}  // namespace varnoli::DictationRun
