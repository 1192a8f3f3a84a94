/*
 * Tells whether a character is a kanji or katakana by testing its single scalar against fixed
 * ranges.
 */
#include "tebrin/Dictation/Rules/JapaneseClasses.h"

#include "tebrin/Dictation/Common/SplitText.h"

namespace varnoli::JapaneseClasses {

bool isKanjiOrKatakana(std::string_view character) {
    auto s = RuleText::singleScalar(character);
    if (!s) return false;
    const char32_t c = *s;
    // The long vowel mark "ー" (U+30FC) lies outside these ranges.
    return (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F) || c == 0x3005;
}

}  // namespace varnoli::JapaneseClasses
