#pragma once
#include "tebrin/Dictation/Formatting/FormatReason.h"

namespace varnoli {

// The platform's on-device language model. This desktop has none, so it reports itself
// unavailable exactly as a system too old for it would.
struct AppleModelClient {
    enum class Availability {
        available,
        needsMacOS,  // the system is too old for the model
        deviceNotEligible,
        appleIntelligenceNotEnabled,
        modelNotReady,
        other,
    };

    static Availability availability();
    // The reason to log and to show for an availability.
    static FormatReason reason(Availability availability);
};

}  // namespace varnoli
