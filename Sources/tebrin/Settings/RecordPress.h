#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace varnoli {

// How a recording trigger is used: held down while speaking, or pressed once to start and once
// more to stop (for a gesture key, a double tap).
enum class RecordPress { hold, toggle };

inline constexpr std::array<RecordPress, 2> allRecordPresses = {RecordPress::hold, RecordPress::toggle};

std::string_view rawValue(RecordPress press);  // "hold", "toggle"
// Exactly one of the raw values; the tolerant reading of a stored text is Config::normalizeRecordPress.
std::optional<RecordPress> parseRecordPress(std::string_view raw);

}  // namespace varnoli
