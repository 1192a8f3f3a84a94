#include "tebrin/Dictation/Formatting/AppleIntelligenceNotice.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

bool AppleIntelligenceNotice::isNotice(const std::optional<std::string>& flash) {
    if (!flash) return false;
    for (const char* key : {"dictation.flash.appleIntelligenceUnavailable.thisMac",
                            "dictation.flash.appleIntelligenceUnavailable.turnedOff"})
        if (L10n::localizedFormat(key).text == *flash) return true;
    return false;
}

}  // namespace varnoli
