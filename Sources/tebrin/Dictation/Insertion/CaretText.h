#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

class Accessibility;
class Clock;

// The text just before the caret of the application in front, read within a strict time budget.
// A password field, or a field that cannot be edited, is never read; the text read is never
// logged.
namespace CaretText {

struct Reading {
    enum class Kind { text, unavailable, startOfField };
    Kind kind = Kind::unavailable;
    std::string text;  // for `text`
    bool operator==(const Reading&) const = default;
};

struct Result {
    Reading reading;
    std::string trace;  // "read", "too slow", "password field", ...
    bool operator==(const Result&) const = default;
};

// Up to `units` UTF-16 units before the caret of the application in front (`frontPID`: none when
// there is none), within `budget` seconds.
Result read(Accessibility& accessibility, const Clock& clock, std::optional<int> frontPID, int64_t units, double budget);
// The same for the application with that process id.
Result read(Accessibility& accessibility, const Clock& clock, int pid, int64_t units, double budget);

// The text without a leading U+FFFD (the half of a character cut by the range).
std::string whole(const std::string& text);

}  // namespace CaretText
}  // namespace varnoli
