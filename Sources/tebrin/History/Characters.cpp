/*
 * Splits, measures and mends UTF-8 text held as bytes. Lengths that callers give are counted in
 * user-perceived characters, while the offset that cut() returns is in bytes. ICU supplies the
 * decoding, the white space test and the character boundaries; only cut() needs a break iterator,
 * and each thread keeps its own. prefix() rests on cut(), collapsedWhiteSpace() on
 * whiteSpacePieces() and repairedUTF8() on isValidUTF8().
 */
#include "tebrin/History/Characters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace varnoli::Characters {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUTF8(std::string_view text) {
    int32_t length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Trailing slashes go first, so "/a/b/" gives "b"; the root keeps its one slash and gives "/".
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// The pieces are views into the text, so the text must outlive them. Ill-formed bytes count as
// part of a piece.
std::vector<std::string_view> whiteSpacePieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    int32_t length = int32_t(text.size());
    int32_t start = 0;
    for (int32_t i = 0; i < length;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            // Adjacent white space characters have nothing between them and add no piece: " a  b"
            // gives "a" and "b".
            if (at > start) pieces.push_back(text.substr(size_t(start), size_t(at - start)));
            start = i;
        }
    }
    if (length > start) pieces.push_back(text.substr(size_t(start)));
    return pieces;
}

std::string collapsedWhiteSpace(std::string_view text) {
    std::string result;
    for (std::string_view piece : whiteSpacePieces(text)) {
        if (!result.empty()) result += ' ';
        result += piece;
    }
    return result;
}

// The byte offset just after `count` characters, or none when the text has no more than that or
// ICU fails.
std::optional<size_t> cut(std::string_view text, int count) {
    if (count < 0) count = 0;
    // Plain ASCII without carriage returns has one character per byte.
    if (isASCII(text) && text.find('\r') == std::string_view::npos)
        return text.size() > size_t(count) ? std::optional<size_t>(size_t(count)) : std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A failure left in the status would make the following ICU calls do nothing; a missing
    // iterator is caught below.
    status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (!characters || U_FAILURE(status)) {
        utext_close(utext);
        return std::nullopt;
    }
    characters->setText(utext, status);
    int32_t end = 0;
    for (int i = 0; i < count && end != icu::BreakIterator::DONE; ++i) end = characters->next();
    // Only a further boundary after `end` proves that something is left to cut off: "été" gives
    // none for a count of 3 and the offset 3 for a count of 2.
    bool more = end != icu::BreakIterator::DONE && characters->next() != icu::BreakIterator::DONE;
    utext_close(utext);
    if (!more) return std::nullopt;
    return size_t(end);
}

std::string prefix(std::string_view text, int count) {
    auto end = cut(text, count);
    return std::string(end ? text.substr(0, *end) : text);
}

std::string repairedUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = int32_t(bytes.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        // U8_NEXT has already moved past the ill-formed sequence, which becomes one U+FFFD.
        if (c < 0) text += "\xEF\xBF\xBD";
        else text.append(bytes.substr(size_t(start), size_t(i - start)));
    }
    return text;
}

}  // namespace varnoli::Characters
