/*
 * Scans a transcript from left to right and rewrites a run of kanji numerals directly followed by
 * ASCII digits as one sum in plain digits, copying the rest as written. At each position it asks
 * for a number: the kanji run is measured and valued first, then the digits are checked against
 * the run's last unit. A refusal moves the scan on by one character, a success takes it past the
 * digits.
 */
#include "tebrin/Dictation/Rules/MixedNumerals.h"

#include "tebrin/Dictation/Common/SplitText.h"

#include <optional>

namespace varnoli::MixedNumerals {
namespace {

using List = CharacterList;

// The index in the string is the digit's value, with 〇 as 0; -1 means no digit.
int digitValue(std::string_view c) {
    const auto scalar = RuleText::singleScalar(c);
    const size_t at = scalar ? std::u32string_view(U"〇一二三四五六七八九").find(*scalar) : std::u32string_view::npos;
    return at == std::u32string_view::npos ? -1 : int(at);
}
int unitValue(std::string_view c) { return c == "十" ? 10 : c == "百" ? 100 : c == "千" ? 1000 : 0; }
bool isKanjiNumeral(std::string_view c) { return digitValue(c) >= 0 || unitValue(c) > 0; }

struct Reading {
    long value = 0;
    int lastUnit = 0;
};

// A run of kanji numerals read as pairs of an optional digit and a falling unit: 「三千」 3000,
// 「二百五十」 250; 「二百五」, 「五三千」 and 「十百」 cannot be read.
std::optional<Reading> value(const List& c, size_t from, size_t to) {
    Reading reading;
    int pending = -1;  // a digit waiting for its unit
    int previousUnit = 10000;
    for (size_t i = from; i < to; ++i) {
        if (int digit = digitValue(c[i]); digit >= 0) {
            if (pending >= 0) return std::nullopt;
            pending = digit;
            continue;
        }
        const int unit = unitValue(c[i]);
        // The starting 10000 lets any first unit through; after that units must fall, so 「十百」
        // fails because 100 is not below 10. A 〇 cannot multiply a unit.
        if (pending == 0 || unit >= previousUnit) return std::nullopt;
        reading.value += long(pending < 0 ? 1 : pending) * unit;
        reading.lastUnit = previousUnit = unit;
        pending = -1;
    }
    if (pending >= 0 || reading.lastUnit == 0) return std::nullopt;
    return reading;
}

struct Number {
    long value;
    size_t end;
};

std::optional<Number> number(const List& c, size_t p) {
    // A run is entered only at its first character, so after a refusal the scan cannot pick up the
    // tail and rewrite half a numeral.
    if (!isKanjiNumeral(c[p]) || (p > 0 && (isKanjiNumeral(c[p - 1]) || RuleText::isASCIIDigit(c[p - 1]))))
        return std::nullopt;
    size_t kanjiEnd = p;
    while (kanjiEnd < c.size() && isKanjiNumeral(c[kanjiEnd])) ++kanjiEnd;
    auto reading = value(c, p, kanjiEnd);
    if (!reading) return std::nullopt;
    size_t end = kanjiEnd;
    std::string digits;
    while (end < c.size() && RuleText::isASCIIDigit(c[end])) digits += c[end++];
    if (digits.empty() || digits[0] == '0') return std::nullopt;
    // The digits must fit below the last unit: 「三千500」 has three digits under 千 and gives 3000 +
    // 500 = 3500, while 「二十50」 is left alone. With at most three digits, std::stol cannot
    // overflow.
    if (digits.size() >= std::to_string(reading->lastUnit).size()) return std::nullopt;
    // A separator with a digit behind it means the digits go on, so 「三千500,000」 stays as it is.
    if (end + 1 < c.size() && (c[end] == "," || c[end] == "，") && RuleText::isASCIIDigit(c[end + 1])) return std::nullopt;
    return Number{reading->value + std::stol(digits), end};
}

}  // namespace

Result mend(const std::string& input) {
    if (input.find("十") == std::string::npos && input.find("百") == std::string::npos &&
        input.find("千") == std::string::npos)
        return {input, 0};
    const SplitText text(input);
    Result result;
    for (size_t p = 0; p < text.size();) {
        if (auto found = number(text.all(), p)) {
            result.text += std::to_string(found->value);
            ++result.count;
            p = found->end;
        } else {
            result.text += text.written(p++);
        }
    }
    return result;
}

}  // namespace varnoli::MixedNumerals
