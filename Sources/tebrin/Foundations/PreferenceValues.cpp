#include "tebrin/Foundations/PreferenceValues.h"

#include "TebrinAPI/Foundations/Text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace varnoli::Preferences {
namespace {
using json = nlohmann::json;

// Whole numbers of either stored kind; none for an unsigned value beyond the signed range.
std::optional<int64_t> wholeNumber(const json& value) {
    if (value.is_number_unsigned()) {
        auto n = value.get<uint64_t>();
        if (n > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(n);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

// The C locale for number parsing, whatever locale the interface has set for the process.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

}  // namespace

std::optional<bool> boolFrom(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (auto n = wholeNumber(value)) return *n != 0;
    if (value.is_number()) return value.get<double>() != 0;
    if (!value.is_string()) return std::nullopt;
    std::string text = lowercasedASCII(trimmedBlanks(value.get_ref<const std::string&>()));
    if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "off" || text == "0") return false;
    return std::nullopt;
}

std::optional<std::string> stringFrom(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number_float()) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());  // shortest round trip
        return std::string(buffer, result.ptr);
    }
    return std::nullopt;
}

std::optional<int64_t> intFrom(const json& value) {
    if (value.is_number()) return wholeNumber(value);  // a real is not rounded
    if (!value.is_string()) return std::nullopt;
    std::string text = trimmedBlanks(value.get_ref<const std::string&>());
    size_t digits = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
    if (digits == text.size()) return std::nullopt;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars takes "-" but not "+".
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    int64_t number = 0;
    auto result = std::from_chars(begin, text.data() + text.size(), number);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> doubleFrom(const json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    std::string text = trimmedBlanks(value.get_ref<const std::string&>());
    // strtod would skip the line breaks and other white space that trimming left in place.
    if (text.empty() || text.find_first_of(" \t\n\v\f\r") == 0) return std::nullopt;
    char* end = nullptr;
    double number = strtod_l(text.c_str(), &end, cLocale());  // out of range: ±inf or 0, kept as it is
    if (end != text.c_str() + text.size()) return std::nullopt;
    return number;
}

}  // namespace varnoli::Preferences
