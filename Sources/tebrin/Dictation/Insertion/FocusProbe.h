#pragma once
#include "Platform/Accessibility.h"
#include "Platform/Geometry.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

class Clock;

// The accessibility steps the caret probe is made of.
namespace CaretLocator {

inline constexpr double budget = 0.45;
// Every element's messaging time-out, a single-precision value; the time checks use it widened.
inline constexpr float timeout = 0.2f;

// The applications already asked to expose their tree in this process (only the log uses it).
std::set<std::string>& appsAskedToExposeAccessibility();

// The ranges whose bounds may show the caret: the selection, or around a caret.
std::vector<AccessibleRange> candidateRanges(const AccessibleRange& selected);

// Asks an application that reports no focus to build its tree; true when it answered.
bool askToExposeAccessibility(Accessibility& accessibility, int pid, const std::string& name);

}  // namespace CaretLocator

// Where the text caret of the application in front is on screen, within a fixed budget, or why
// it was not found (the caller then places its display near the pointer).
namespace FocusProbe {

struct Result {
    enum class Kind { caret, notTrusted, focusUnavailable, nonTextElement, textWithoutBounds, timedOut };
    Kind kind = Kind::focusUnavailable;
    Rect caret;  // for `caret`: screen coordinates, origin at the top left of the screen
    bool operator==(const Result&) const = default;
};

std::string_view label(Result::Kind kind);  // the case name

struct Environment {
    Accessibility& accessibility;
    const Clock& clock;
    // The application in front: its process id and name (identifier, else "pid N").
    std::function<std::optional<std::pair<int, std::string>>()> frontmost;
    std::function<bool()> displayAttached;
};

// Blocks the calling thread for at most about the budget plus one time-out.
Result probe(const Environment& environment);

}  // namespace FocusProbe
}  // namespace varnoli
