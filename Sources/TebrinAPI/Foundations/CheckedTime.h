#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

// Times that come from a file or from a peer become clock values only through here. The clock
// counts nanoseconds in 64 bits and so ends in 2262: a larger number would wrap around into a
// wrong date (undefined behaviour, in fact), so a value outside what it can mean is refused and
// the caller treats it as unreadable.
namespace varnoli::CheckedTime {

// 1970-01-01 to the end of 2199, in whole seconds since 1970 (UTC).
inline constexpr int64_t earliestDate = 0;
inline constexpr int64_t latestDate = 7'258'118'399;

// The moment `seconds` (and `nanoseconds`, 0 to 999,999,999) after 1970 began; none outside the dates above.
std::optional<std::chrono::system_clock::time_point> date(int64_t seconds, int64_t nanoseconds = 0);
// A span of 0 to `longest` seconds; none outside.
std::optional<std::chrono::seconds> span(int64_t seconds, std::chrono::seconds longest);

}  // namespace varnoli::CheckedTime
