#include "TebrinAPI/Foundations/Text.h"

#include <array>
#include <charconv>

namespace varnoli {
namespace {

// UTF-8 encodings of the non-ASCII white space and line-break characters.
constexpr std::array<std::string_view, 20> unicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\u180E"};

bool isASCIISpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

size_t spaceAtStart(std::string_view text) {
    if (text.empty()) return 0;
    if (isASCIISpace(text.front())) return 1;
    for (auto space : unicodeSpaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

size_t spaceAtEnd(std::string_view text) {
    if (text.empty()) return 0;
    if (isASCIISpace(text.back())) return 1;
    for (auto space : unicodeSpaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

std::string trimmed(std::string_view text) {
    while (size_t n = spaceAtStart(text)) text.remove_prefix(n);
    while (size_t n = spaceAtEnd(text)) text.remove_suffix(n);
    return std::string(text);
}

std::string trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

std::string lowercasedASCII(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

std::string paddedColumn(std::string_view text, size_t width) {
    size_t characters = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == width) {
            cut = i;
            break;
        }
    std::string result(text.substr(0, cut));
    if (characters < width) result.append(width - characters, ' ');
    return result;
}

std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string fixedDecimals(double value, int decimals) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, error == std::errc() ? end : buffer);
}

}  // namespace varnoli
