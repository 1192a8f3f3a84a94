/*
 * Reduces a language tag to its primary code and derives from it the English flag and a slack of
 * 24 or 12.
 */
#include "tebrin/Dictation/Formatting/DriftGuard.h"

#include "tebrin/Dictation/Common/SplitText.h"

namespace varnoli::DriftGuard {

LanguageLayer::LanguageLayer(std::string_view language) : code(RuleText::primaryLanguage(language)) {
    isEnglish = code == "en";
    slack = RuleText::oneOf(code, {"en", "de", "es", "fr", "it", "pt", "nl", "id", "pl", "tr", "vi"}) ? 24 : 12;
}

}  // namespace varnoli::DriftGuard
