#pragma once
// The steps of one local dictation run, shared by the files that make up the run.
#include "tebrin/Dictation/Brindlex/ServerDictation.h"
#include "tebrin/Dictation/Service/DictationRun.h"

#include <variant>

namespace varnoli::DictationRun::detail {

// Everything one run was given, and what it decided before the local path began.
struct Inputs {
    const std::filesystem::path& wav;
    const Config& config;
    const Replacer& replacer;
    const std::string& vocab;
    RecordingStopReason stopReason;
    const TranscriptPostProcessPlan& plan;
    const std::string& systemPrompt;
    const std::shared_ptr<Transcriber::Cancellation>& cancellation;
    const std::shared_ptr<ScreenContext::Pending>& screenContext;
    const RecognizedHandler& onRecognized;
    const StageHandler& onStage;
    const StepHandler& onStep;
    const Neighbours& with;
    const ServerRoutingPlan& routing;
    const ServerEnvironment& environment;

    void report(Step step) const {
        if (onStep) onStep(step);
    }
    bool cancelled() const;
    bool voiceEditPending() const { return with.voiceEditHint && with.voiceEditHint().has_value(); }
};

// The second whisper pass started before recognition, when it can already be decided; none when
// it is not wanted.
std::shared_ptr<QuestionRecheckPass> startEarlyRecheck(const Inputs& in, const std::string& backend);
// Warms the on-device model before recognition so that formatting does not pay its start-up.
void warmFormatter(const Inputs& in);
// The recogniser's result, or the ending its failure leads to.
std::variant<TranscriptResult, Outcome> recognize(const Inputs& in, const std::string& backend);
// How a failed recognition ends: a cancellation, or a failure with the flash that fits the error.
Outcome recognitionFailure(const Error& error, const std::string& backend);

}  // namespace varnoli::DictationRun::detail
