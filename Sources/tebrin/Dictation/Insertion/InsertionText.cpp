#include "tebrin/Dictation/Insertion/InsertionText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace varnoli::InsertionText {

std::u16string utf16(std::string_view text) {
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return std::u16string(string.getBuffer(), size_t(string.length()));
}

std::string utf8(std::u16string_view units) {
    std::string out;
    icu::UnicodeString(units.data(), int32_t(units.size())).toUTF8String(out);
    return out;
}

std::u32string codePoints(std::u16string_view units) {
    icu::UnicodeString string(units.data(), int32_t(units.size()));
    std::u32string out;
    for (int32_t i = 0; i < string.length(); i = string.moveIndex32(i, 1)) out.push_back(char32_t(string.char32At(i)));
    return out;
}

int64_t characterCount(std::string_view text) {
    icu::UnicodeString string = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return string.countChar32();
    breaks->setText(string);
    int64_t count = 0;
    for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
    return count;
}

std::string trimmedLower(std::string_view text, std::string_view blanks) {
    size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return "";
    size_t end = text.find_last_not_of(blanks);
    std::string out(text.substr(begin, end - begin + 1));
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace varnoli::InsertionText
