#include "tebrin/Input/PasteTransform.h"

#include "Platform/PercentEncoding.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Characters.h"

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
    case PasteTransform::urlDecode:
        result = percentDecoded(text);
        if (result && !Characters::isValidUTF8(*result)) result.reset();
        break;
    }
    if (!result || result->empty()) return std::nullopt;
    return result;
}

}  // namespace varnoli::PasteTransforms
