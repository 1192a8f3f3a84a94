#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// Position keys of pins: base-62 fractions after an implied point whose plain byte order is the
// display order. Between any two valid keys another can be made, so moving a pin changes one key.
// A key is valid when it is not empty, uses only the 62 digits and does not end in "0".
namespace FractionalIndex {

inline constexpr std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr int base = 62;

bool isValid(std::string_view key);
// A valid key strictly between the bounds (none = open on that side); none when a given bound is
// invalid or the bounds are not in strictly ascending order.
std::optional<std::string> between(const std::optional<std::string>& lower, const std::optional<std::string>& upper);
// `count` ascending keys strictly between the bounds, the middle one made first; empty when count
// is 0 or less or no key fits between the bounds.
std::vector<std::string> spread(int count, const std::optional<std::string>& lower, const std::optional<std::string>& upper);
// Same length, valid and strictly ascending; the longest strictly increasing run of valid keys
// stays unchanged and every other position gets a key spread between its kept neighbours.
std::vector<std::string> repair(const std::vector<std::optional<std::string>>& keys);

}  // namespace FractionalIndex
}  // namespace varnoli
