/*
 * Splits UTF-8 text into lines and user-perceived characters and brings it to NFC. The line
 * splitter walks the bytes and asks a helper how wide the break at each position is, while the
 * character functions share the cluster end offsets that Graphemes gives. The pieces are copies,
 * so they may outlive the view they were cut from.
 */
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include "TebrinAPI/Foundations/Graphemes.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>

namespace varnoli::TranscriberText {

namespace {

// The length of the line break at `at`, 0 when there is none there.
size_t lineBreakAt(std::string_view text, size_t at) {
    char c = text[at];
    if (c == '\r' && text.substr(at, 2) == "\r\n") return 2;
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    static constexpr std::array<std::string_view, 3> wide = {"\u0085", "\u2028", "\u2029"};
    for (std::string_view mark : wide)
        if (text.substr(at).starts_with(mark)) return mark.size();
    return 0;
}

}  // namespace

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        size_t width = lineBreakAt(text, at);
        if (width == 0) {
            // Stepping by single bytes is enough: in valid UTF-8 no mark's first byte occurs
            // inside another character.
            ++at;
            continue;
        }
        // Drops empty pieces: in "a\n\nb" the second break has `at` and `start` both at 2, so
        // nothing is added.
        if (at > start) pieces.emplace_back(text.substr(start, at - start));
        at += width;
        start = at;
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end : Graphemes::ends(text)) {
        result.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

size_t characterCount(std::string_view text) { return Graphemes::ends(text).size(); }

std::string composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU fails, here or below, the text comes back as it was, uncomposed.
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::UnicodeString normal = nfc->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    return normal.toUTF8String(out);
}

}  // namespace varnoli::TranscriberText
