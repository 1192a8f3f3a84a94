/*
 * Compares dictionary words in normalisation form C through ICU, so an entry's equality does not
 * depend on how its characters are composed.
 */
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace varnoli {

std::string canonicalForm(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // If ICU fails, the text passes unchanged and the comparison falls back to plain bytes.
    if (U_FAILURE(status)) return text;
    icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string result;
    return normalized.toUTF8String(result);
}

bool canonicallyEqual(const std::string& a, const std::string& b) { return a == b || canonicalForm(a) == canonicalForm(b); }

bool operator==(const DictionaryEntry& a, const DictionaryEntry& b) {
    return a.enabled == b.enabled && canonicallyEqual(a.correct, b.correct) && canonicallyEqual(a.misheard, b.misheard);
}

}  // namespace varnoli
