/*
 * Reduces a language setting to a bare lower-case code and decides what counts as no language.
 * Both public functions judge the same first subtag, so they agree: an empty code or "auto" is
 * "en" to one and false to the other.
 */
#include "tebrin/Settings/DictionaryLanguage.h"

#include "TebrinAPI/Foundations/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace varnoli::DictionaryStore {
namespace {

// The first subtag of a language setting, lower-cased; empty when there is none.
std::string firstSubtag(const std::string& language) {
    std::string text = trimmed(language);
    for (char& c : text)
        if (c == '_') c = '-';
    std::string lower;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    // Leading separators are skipped: "_PT-br" has become "-pt-br" here, start is 1 and "pt" is
    // returned.
    size_t start = lower.find_first_not_of('-');
    if (start == std::string::npos) return "";
    return lower.substr(start, lower.find('-', start) - start);
}

}  // namespace

std::string canonicalLanguage(const std::string& language) {
    std::string code = firstSubtag(language);
    return code.empty() || code == "auto" ? "en" : code;
}

bool isConcreteRecognitionLanguage(const std::string& language) {
    std::string code = firstSubtag(language);
    return !code.empty() && code != "auto";
}

}  // namespace varnoli::DictionaryStore
