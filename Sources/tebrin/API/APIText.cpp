#include "tebrin/API/APIText.h"

#include "TebrinAPI/Foundations/Graphemes.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>

namespace varnoli::APIText {
namespace {

bool isPlainASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string folded(std::string_view text) {
    if (isPlainASCII(text)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    unicode = nfkc->normalize(unicode, status);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    unicode = nfd->normalize(unicode, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 c = unicode.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i += U16_LENGTH(c);
    }
    bare = nfc->normalize(bare, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    return bare.toUTF8String(result);
}

int64_t characterCount(std::string_view text) { return int64_t(Graphemes::ends(text).size()); }

std::optional<int64_t> decimalInteger(std::string_view text) {
    // One optional sign; from_chars itself takes only "-".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace varnoli::APIText
