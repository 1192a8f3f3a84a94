#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace varnoli {

// The case of an enumeration whose raw text is exactly `raw`; `rawValue(E)` must be visible where
// this is instantiated.
template <class E, size_t N>
std::optional<E> parseRawValue(const std::array<E, N>& cases, std::string_view raw) {
    for (E value : cases)
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

}  // namespace varnoli
