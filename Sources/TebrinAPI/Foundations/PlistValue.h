#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace varnoli {

// Reads a stored preference value, which a user or a management profile may have written as a
// number, a Boolean or a text, by fixed lenient rules. None means "cannot be read that way" and
// the caller keeps its default. Null (absent), arrays and objects ({"$data": ...}, {"$date": ...})
// give none everywhere.
namespace PlistValue {

// Only from a JSON integer (not a Boolean, not a real) that fits a signed 64-bit integer.
std::optional<int64_t> integerNumber(const nlohmann::json& value);
// A JSON integer as above, or a text holding a decimal integer: trimmed, an optional single sign,
// ASCII digits and nothing else, within the signed 64-bit range.
std::optional<int64_t> integer(const nlohmann::json& value);
// Any number but a Boolean, or a text parsed whole as a real number; none when not finite.
std::optional<double> double_(const nlohmann::json& value);
// Any number, Booleans included (zero is false); or a text: true/yes/1, false/no/0 in any case.
std::optional<bool> boolean(const nlohmann::json& value);

}  // namespace PlistValue
}  // namespace varnoli
