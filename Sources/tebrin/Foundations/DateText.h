#pragma once
#include "tebrin/Foundations/Locale.h"

#include <string>
#include <string_view>

namespace varnoli {

// A moment (seconds since 1970) written for people, in the local time zone and the locale's own
// patterns.
namespace DateText {

enum class Style { none, shortStyle, mediumStyle, longStyle };

// In the locale's date and time styles ("Dec 13, 2026, 3:30 PM" for medium and short in en_US).
std::string styled(double seconds, Style date, Style time, const Locale& locale);
// In the locale's best pattern for the fields of a skeleton ("MMMdjmm": the month's short name, the
// day, and the hour and minute as the locale writes them: "Dec 13, 3:30 PM", "12月13日 15:30").
std::string fromSkeleton(double seconds, std::string_view skeleton, const Locale& locale);

}  // namespace DateText

}  // namespace varnoli
