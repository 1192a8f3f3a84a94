/*
 * Maps each setup step to a fixed text and back; the reverse lookup compares against the forward
 * mapping, so the two directions cannot drift apart.
 */
#include "tebrin/Dictation/Setup/SetupStep.h"

namespace varnoli {

std::string toString(SetupStepID step) {
    switch (step) {
        case SetupStepID::welcome: return "welcome";
        case SetupStepID::clipboardHistory: return "clipboardHistory";
        case SetupStepID::microphoneAccess: return "microphoneAccess";
        case SetupStepID::accessibility: return "accessibility";
        case SetupStepID::models: return "models";
        case SetupStepID::practiceHold: return "practiceHold";
        case SetupStepID::practiceHandsFree: return "practiceHandsFree";
        case SetupStepID::finish: return "finish";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "welcome";
}

std::optional<SetupStepID> setupStepFromString(std::string_view text) {
    for (SetupStepID step : allSetupSteps)
        if (toString(step) == text) return step;
    return std::nullopt;
}

}  // namespace varnoli
