#include "tebrin/Dictation/Formatting/AppleModelClient.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

AppleModelClient::Availability AppleModelClient::availability() { return Availability::needsMacOS; }

FormatReason AppleModelClient::reason(Availability availability) {
    const char* key = nullptr;
    switch (availability) {
    case Availability::available: return {"Apple Intelligence is available", "Apple Intelligence is available", {}};
    case Availability::needsMacOS: key = "dictation.error.appleIntelligence.needsMacOS"; break;
    case Availability::deviceNotEligible: key = "dictation.error.appleIntelligence.unsupportedMac"; break;
    case Availability::appleIntelligenceNotEnabled: key = "dictation.error.appleIntelligence.turnedOff"; break;
    case Availability::modelNotReady: key = "dictation.error.appleIntelligence.notReady"; break;
    case Availability::other: key = "dictation.error.appleIntelligence.unavailable"; break;
    }
    return {L10n::english(key), L10n::localized(key), std::string(key)};
}

}  // namespace varnoli
