#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

class Accessibility;

// What the text field in front holds, read through the accessibility bus, with a trace of every
// step for the log. A password field, or a field that cannot be edited, is never read.
namespace FocusedField {

enum Parts : unsigned { selectedText = 1, value = 2, selectedRange = 4, all = 7 };

struct Read {
    std::optional<std::string> selected;
    std::optional<std::string> value;
    std::optional<int64_t> location, length;  // the selected range in UTF-16 units
    bool operator==(const Read&) const = default;
};

struct Outcome {
    std::optional<Read> field;
    std::string trace;  // the steps, joined by "; "
    bool operator==(const Outcome&) const = default;
};

// `frontPID`/`frontName`: the application in front (none when there is none).
Outcome read(unsigned parts, Accessibility& accessibility, int ownPID, std::optional<int> frontPID,
             const std::string& frontName);
// One of seven diagnosis texts of how the range and the selected text fit the value.
std::string agreement(const Read& read);

}  // namespace FocusedField
}  // namespace varnoli
