#include "tebrin/Popup/PasteTransform.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/History/Characters.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

namespace varnoli::PasteTransforms {

namespace {

// The line-break characters: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
size_t lineBreakAt(std::string_view text, size_t at) {
    char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    static constexpr std::array<std::string_view, 3> wide = {"\u0085", "\u2028", "\u2029"};
    for (std::string_view mark : wide)
        if (text.substr(at).starts_with(mark)) return mark.size();
    return 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    if (!Characters::isValidUTF8(out)) return std::nullopt;
    return out;
}

std::string caseMapped(std::string_view text, bool upper) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (upper)
        unicode.toUpper(icu::Locale::getRoot());
    else
        unicode.toLower(icu::Locale::getRoot());
    std::string out;
    return unicode.toUTF8String(out);
}

}  // namespace

const char* name(PasteTransform transform) {
    switch (transform) {
    case PasteTransform::removeNewlines: return "removeNewlines";
    case PasteTransform::trim: return "trim";
    case PasteTransform::uppercase: return "uppercase";
    case PasteTransform::lowercase: return "lowercase";
    case PasteTransform::urlDecode: return "urlDecode";
    }
    return "trim";
}

std::string menuLabelKey(PasteTransform transform) { return std::string("popup.contextMenu.transform.") + name(transform); }

std::string oneLine(std::string_view text) {
    std::string joined;
    auto take = [&](std::string_view piece) {
        std::string line = trimmed(piece);
        if (line.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += line;
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        if (size_t n = lineBreakAt(text, i)) {
            take(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    take(text.substr(start));
    return joined;
}

std::optional<std::string> apply(PasteTransform transform, std::string_view text) {
    std::optional<std::string> result;
    switch (transform) {
    case PasteTransform::removeNewlines: result = oneLine(text); break;
    case PasteTransform::trim: result = trimmed(text); break;
    case PasteTransform::uppercase: result = caseMapped(text, true); break;
    case PasteTransform::lowercase: result = caseMapped(text, false); break;
    case PasteTransform::urlDecode: result = percentDecoded(text); break;
    }
    if (!result || result->empty()) return std::nullopt;
    return result;
}

}  // namespace varnoli::PasteTransforms
