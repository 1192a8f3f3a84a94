#include "tebrin/Foundations/Characters.h"

#include "TebrinAPI/Foundations/Graphemes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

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

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::vector<std::string_view> whiteSpacePieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    int32_t length = int32_t(text.size());
    int32_t start = 0;
    for (int32_t i = 0; i < length;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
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

std::optional<size_t> cut(std::string_view text, int count) {
    if (count < 0) count = 0;
    auto ends = Graphemes::ends(text, size_t(count) + 1);
    if (ends.size() <= size_t(count)) return std::nullopt;
    return count == 0 ? 0 : ends[size_t(count) - 1];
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
        if (c < 0) text += "\xEF\xBF\xBD";
        else text.append(bytes.substr(size_t(start), size_t(i - start)));
    }
    return text;
}

}  // namespace varnoli::Characters
