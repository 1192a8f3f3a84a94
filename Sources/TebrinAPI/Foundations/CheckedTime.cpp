/*
 * Turns raw counts of seconds into chrono values, testing the range before any conversion so that
 * the arithmetic stays within 64 bits.
 */
#include "TebrinAPI/Foundations/CheckedTime.h"

namespace varnoli::CheckedTime {
using namespace std::chrono;

std::optional<system_clock::time_point> date(int64_t seconds, int64_t nanoseconds) {
    // Both ends pass: 7'258'118'399 seconds gives a date, 7'258'118'400 gives none.
    if (seconds < earliestDate || seconds > latestDate || nanoseconds < 0 || nanoseconds > 999'999'999)
        return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(std::chrono::seconds(seconds) +
                                                                          std::chrono::nanoseconds(nanoseconds)));
}

std::optional<std::chrono::seconds> span(int64_t seconds, std::chrono::seconds longest) {
    if (seconds < 0 || seconds > longest.count()) return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace varnoli::CheckedTime
