/*
 * Converts JSON values to integers, reals and Booleans. Each public function tests the JSON type
 * first and, where texts are allowed, trims the text and hands it to a parser that must consume
 * all of it. Anything that fails on the way becomes none rather than an exception or a nearby
 * value.
 */
#include "TebrinAPI/Foundations/PlistValue.h"

#include "TebrinAPI/Foundations/Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace varnoli::PlistValue {
namespace {

// Kept unsigned so that one more than it, 2^63, can still be represented: that is the magnitude of
// the smallest int64_t.
constexpr uint64_t int64Max = uint64_t(std::numeric_limits<int64_t>::max());

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int64_t> parseDecimal(const std::string& text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : rest) {
        if (!isASCIIDigit(c)) return std::nullopt;
        uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, so magnitude never passes 2^63. After 922337203685477580 a
        // digit 8 is accepted, giving exactly 2^63, while a 9 lowers the bound to
        // 922337203685477579 and is refused.
        if (magnitude > (int64Max + 1 - digit) / 10) return std::nullopt;  // beyond even -2^63
        magnitude = magnitude * 10 + digit;
    }
    // Magnitude 2^63 does not fit int64_t before negation, so the minimum is returned directly.
    if (negative) return magnitude == int64Max + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    if (magnitude > int64Max) return std::nullopt;
    return int64_t(magnitude);
}

// The C library's parser in the "C" locale, so that a user's locale never changes the decimal
// point; like the parsers stored values come from, it accepts hexadecimal forms, inf and nan.
std::optional<double> parseReal(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    if (text.empty() || !cLocale) return std::nullopt;
    char* end = nullptr;
    double result = strtod_l(text.c_str(), &end, cLocale);
    // The parser stops at the first character it cannot use: "1.5x" ends after three of four
    // characters and gives none.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return result;
}

// Drops inf and nan, including the infinity that a text such as "1e999" overflows to.
std::optional<double> finite(std::optional<double> number) {
    if (number && !std::isfinite(*number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<int64_t> integerNumber(const nlohmann::json& value) {
    // Must come first: is_number_integer() is also true for unsigned values, and reading one above
    // the signed maximum as int64_t would change it.
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > int64Max) return std::nullopt;
        return int64_t(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

std::optional<int64_t> integer(const nlohmann::json& value) {
    if (auto number = integerNumber(value)) return number;
    if (value.is_string()) return parseDecimal(trimmed(value.get_ref<const std::string&>()));
    return std::nullopt;
}

std::optional<double> double_(const nlohmann::json& value) {
    if (value.is_number()) return finite(value.get<double>());
    if (value.is_string()) return finite(parseReal(trimmed(value.get_ref<const std::string&>())));
    return std::nullopt;
}

std::optional<bool> boolean(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Numbers and texts differ here: the number 2 is true, while the text "2" gives none.
    if (value.is_number()) return value.get<double>() != 0.0;
    if (!value.is_string()) return std::nullopt;
    std::string word = lowercasedASCII(trimmed(value.get_ref<const std::string&>()));
    if (word == "true" || word == "yes" || word == "1") return true;
    if (word == "false" || word == "no" || word == "0") return false;
    return std::nullopt;
}

}  // namespace varnoli::PlistValue
