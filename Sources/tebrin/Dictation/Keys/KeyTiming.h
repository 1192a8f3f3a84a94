#pragma once
#include <cmath>
#include <cstdint>

// Comparisons of key times (seconds of the uptime clock). Time stamps come in whole milliseconds,
// and their differences as doubles are a hair off: a press of exactly 0.35 s reads as
// 0.35000000000002. The windows of the key monitor count their limits in, as the Parts state, so
// every comparison allows a nanosecond.
namespace varnoli::KeyTiming {

inline constexpr double tolerance = 1e-9;

inline bool atMost(double value, double limit) { return value <= limit + tolerance; }
inline bool atLeast(double value, double limit) { return value >= limit - tolerance; }
inline bool below(double value, double limit) { return !atLeast(value, limit); }
inline bool above(double value, double limit) { return !atMost(value, limit); }
// A duration in whole milliseconds, rounded, for log lines.
inline int64_t milliseconds(double seconds) { return std::llround(seconds * 1000); }

}  // namespace varnoli::KeyTiming
