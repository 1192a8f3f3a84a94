#pragma once
// Readers of typed members for the pins' JSON formats; included by .cpp files only.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace varnoli::JsonFields {

// An integral number that fits a signed 64-bit integer; a real counts when it has no fraction.
template <class Json>
std::optional<int64_t> integral(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.template get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t number = value.template get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = value.template get<double>();
        // 2^63 is exactly representable; every integral double below it fits.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<int64_t>(number);
        }
    }
    return std::nullopt;
}

// A member read by the decoding rules of the pins formats: `present` is false when a required
// member is missing or any member has the wrong type; a missing or null optional member is absent.
template <class T>
struct Field {
    bool present = false;
    std::optional<T> value;
};

template <class Json>
Field<std::string> text(const Json& object, const char* key, bool required) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {!required, std::nullopt};
    if (!found->is_string()) return {};
    return {true, found->template get<std::string>()};
}

template <class Json>
Field<int64_t> integer(const Json& object, const char* key, bool required) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {!required, std::nullopt};
    std::optional<int64_t> number = integral(*found);
    if (!number) return {};
    return {true, number};
}

}  // namespace varnoli::JsonFields
