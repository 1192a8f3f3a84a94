/*
 * Trims a word in two passes, ASCII blanks by byte and then Unicode blanks by character, and
 * accepts it if one to four characters remain, each made only of hiragana or "ー". So "ください" passes
 * with four characters, "ありがとう" fails with five, and "行く" fails on its kanji.
 */
#include "tebrin/Dictation/Dictionary/ShortHiragana.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <unicode/utf8.h>

#include <string>

namespace varnoli {

bool isShortHiragana(std::string_view text) {
    const std::string_view blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    // Text that is empty or all ASCII blanks ends here; substr would throw if given npos as its
    // start.
    if (first == std::string_view::npos) return false;
    std::string_view word = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // Unicode blanks and line breaks at either end (U+3000, U+2028, ...) are trimmed too.
    const SplitText characters(word);
    size_t from = 0, to = characters.size();
    auto isBlank = [&](size_t i) {
        const auto scalar = RuleText::singleScalar(characters.written(i));
        return scalar && (*scalar == 0x85 || *scalar == 0xA0 || *scalar == 0x1680 || (*scalar >= 0x2000 && *scalar <= 0x200A) ||
                          *scalar == 0x2028 || *scalar == 0x2029 || *scalar == 0x202F || *scalar == 0x205F || *scalar == 0x3000);
    };
    while (from < to && isBlank(from)) ++from;
    while (to > from && isBlank(to - 1)) --to;
    // A lone U+3000 survives the ASCII pass and is caught here, as from and to then meet.
    if (to == from || to - from > 4) return false;
    for (size_t i = from; i < to; ++i) {
        const std::string_view character = characters.written(i);
        // Checks every scalar, since one character may hold several, such as か followed by the
        // combining mark U+3099, which lies in the range too. U8_NEXT gives a negative value for
        // malformed UTF-8, which fails the test.
        for (int32_t at = 0; at < int32_t(character.size());) {
            UChar32 scalar = 0;
            U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), at, int32_t(character.size()), scalar);
            if (!((scalar >= 0x3041 && scalar <= 0x309F) || scalar == 0x30FC)) return false;
        }
    }
    return true;
}

}  // namespace varnoli
