/*
 * Pure functions for reading typed numbers, tidying titles and computing form widths; none keeps
 * state. The integer entry functions trim the text, hand it to parseStrictInteger and clamp what
 * comes back, so unreadable text gives none while an out-of-range number gives the nearest bound.
 * The width functions mostly round measured widths up and available space down, so that text is
 * not given less room than it needs.
 */
#include "tebrin/Settings/SettingsFormRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnoli {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view asciiTrimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<int64_t> parseStrictInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the smallest 64-bit value still fits.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tests in advance whether value * 10 - digit would pass the minimum; signed overflow
        // would be undefined. Division truncates toward zero, which makes the bound exact: after
        // 922337203685477580 a digit 8 is still accepted, a 9 is refused.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is refused while the
        // same digits with a minus are accepted.
        if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
        return -value;
    }
    return value;
}

// With a range of 1 to 50, " 75 " gives 50 and "7x" gives none. A number beyond 64 bits also gives
// none, not the bound. minValue must not exceed maxValue, as std::clamp requires.
std::optional<int64_t> numberEntryCommit(std::string_view typed, int64_t minValue, int64_t maxValue) {
    auto value = parseStrictInteger(asciiTrimmed(typed));
    if (!value) return std::nullopt;
    return std::clamp(*value, minValue, maxValue);
}

std::optional<int64_t> numberEntryLive(std::string_view typed, int64_t minValue, int64_t maxValue) {
    typed = asciiTrimmed(typed);
    size_t end = (!typed.empty() && (typed[0] == '+' || typed[0] == '-')) ? 1 : 0;
    while (end < typed.size() && typed[end] >= '0' && typed[end] <= '9') ++end;
    // The prefix is a sign and the digits after it: "12ab" reads as 12, while "-" alone gives
    // none.
    auto value = parseStrictInteger(typed.substr(0, end));
    if (!value) return std::nullopt;
    return std::clamp(*value, minValue, maxValue);
}

std::optional<double> decimalEntryCommit(std::string_view typed, double minValue, double maxValue) {
    std::string text(asciiTrimmed(typed));
    // Commas become points before the check, so "1,234.5" has two points and is refused.
    std::replace(text.begin(), text.end(), ',', '.');
    size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    bool digits = false, point = false;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') digits = true;
        else if (text[i] == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digits || text.size() > 32) return std::nullopt;
    double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    // Clamping follows rounding, so rounding cannot leave the range. 1.25 becomes 12.5, rounds to
    // 13 and gives 1.3.
    return std::clamp(std::round(value * 10) / 10, minValue, maxValue);
}

// For a label of 120 the result lies between 308 and 512: a control of 400 gets 400, one of 600
// gets 512.
double formControlWidth(double labelWidth, double widestControl) {
    return std::min(644 - labelWidth - 12, std::max(440 - labelWidth - 12, widestControl));
}

std::optional<std::string> strippedTitle(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    std::string_view text = *title;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    static constexpr std::string_view fullwidthColon = "\xEF\xBC\x9A";
    // Repeats so that a mixed run of both colons goes entirely. The full-width colon is three
    // UTF-8 bytes and has to be removed as a whole.
    for (;;) {
        if (!text.empty() && text.back() == ':') text.remove_suffix(1);
        else if (text.ends_with(fullwidthColon)) text.remove_suffix(fullwidthColon.size());
        else break;
    }
    // Only colons and white space: no title at all.
    std::string rest(text);
    // Works on a copy, so colons inside a real title survive in the returned text.
    for (size_t at; (at = rest.find(fullwidthColon)) != std::string::npos;) rest.erase(at, fullwidthColon.size());
    if (rest.find_first_not_of(" \t:") == std::string::npos) return std::nullopt;
    return std::string(text);
}

double titleMinimumWidth(const std::vector<double>& wordWidths) {
    double widest = 0;
    for (double width : wordWidths) widest = std::max(widest, std::ceil(width));
    return std::min(widest + 4, 200.0);
}

std::vector<std::string> titleWords(std::string_view title) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i <= title.size(); ++i) {
        // The loop runs one step past the end to flush the last word; the size test comes first to
        // guard the index.
        if (i == title.size() || isBlank(title[i])) {
            if (i > start) words.emplace_back(title.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

RowWrapWidths rowWrapWidths(double rowWidth, double leadingIndent, double controlsTaken, bool hasTitle,
                            bool narrowControls) {
    RowWrapWidths result;
    double avail = rowWidth - 40 - leadingIndent;
    result.title = avail - controlsTaken < 40 ? 40 : std::max(std::floor(avail - controlsTaken), 40.0);
    result.caption = avail * 0.85;
    // With a row of 500, no indent and controls of 200, avail is 460. The caption gets 391 beside
    // narrow controls under a title, otherwise 260.
    if (controlsTaken != 0 && (!hasTitle || !narrowControls) && avail - controlsTaken < result.caption)
        result.caption = avail - controlsTaken;
    return result;
}

bool controlsGoBelow(double rowWidth, double leadingIndent, double controlsWidth, double titleMinimum) {
    return rowWidth - 40 - leadingIndent - controlsWidth - 12 < titleMinimum;
}

double labelWrapWidth(double width) { return std::max(std::floor(width - 4), 40.0); }

// A width of 400 without symbol or button gives 400 - 40 - 16 - 8 - 4 = 332; a button of 80 takes
// 92 more and leaves 240.
std::optional<double> calloutWrapWidth(double width, double symbolWidth, double buttonWidth) {
    if (width <= 0) return std::nullopt;
    double button = buttonWidth > 0 ? std::ceil(buttonWidth) + 12 : 0;
    double symbol = symbolWidth > 0 ? std::ceil(symbolWidth) : 16;
    return std::max(40.0, std::floor(width - 40 - symbol - 8 - button - 4));
}

std::vector<int> wrappingLines(const std::vector<double>& widths, double available, double spacing) {
    std::vector<int> lines;
    int line = -1;
    double lineWidth = 0;
    for (double raw : widths) {
        double width = std::ceil(raw);
        double candidate = spacing + lineWidth + width;
        if (line < 0 || candidate > available) {
            ++line;
            lineWidth = width;
        } else {
            lineWidth = candidate;
        }
        lines.push_back(line);
    }
    return lines;
}

double labelColumnWidth(const std::vector<double>& widths) {
    double widest = 0;
    for (double width : widths) widest = std::max(widest, std::ceil(width));
    return widest + 1;
}

}  // namespace varnoli
