#include "tebrin/Dictation/Brindlex/ServerDictation.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

void ServerRouting::add(std::vector<ServerStep>& steps, bool server, bool format) {
    if (!server) {
        steps.push_back({format ? ServerStep::Kind::localFormat : ServerStep::Kind::localTranslate, false, false});
        return;
    }
    if (!steps.empty() && steps.back().kind == ServerStep::Kind::server) {
        (format ? steps.back().formatting : steps.back().translation) = true;
        return;
    }
    steps.push_back({ServerStep::Kind::server, format, !format});
}

// The plan never routes to the service, so these are only reached by a caller that made its own
// plan; they fail as the service would when it cannot be reached.
DictationRun::Outcome ServerDictationStandIn::runFromAudio(const std::filesystem::path&, const ServerRoutingPlan&,
                                                           const TranscriptPostProcessPlan&, const Replacer&,
                                                           RecordingStopReason, const ServerEnvironment&,
                                                           const std::function<void(const TranscriptResult&)>&) {
    return DictationRun::Outcome::ending(
        RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.recognitionError")));
}

ServerStepsOutcome ServerDictationStandIn::runSteps(const std::vector<ServerStep>&, const std::string&,
                                                    const ServerNotes&, const ServerJob&, const ServerEnvironment&) {
    return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.recognitionError"));
}

}  // namespace varnoli
