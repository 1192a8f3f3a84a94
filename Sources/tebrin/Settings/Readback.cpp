#include "tebrin/Settings/Readback.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Locale.h"

#include <unicode/locid.h>

namespace varnoli::Readback {
namespace {

// The desktop's locale as a BCP 47 tag ("fr_CA" gives "fr-CA", "en_US_POSIX" gives
// "en-US-u-va-posix"); "und" when ICU cannot express it.
std::string currentLocaleTag() {
    icu::Locale locale(systemLocale().identifier.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    return U_SUCCESS(status) && !tag.empty() ? tag : "und";
}

}  // namespace

std::string languageTag(const std::string& setting) {
    std::string text = trimmed(setting);
    if (text.empty() || text == "auto") return currentLocaleTag();
    return text;
}

}  // namespace varnoli::Readback
