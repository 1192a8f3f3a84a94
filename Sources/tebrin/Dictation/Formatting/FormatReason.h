#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// Why a formatting, a translation or a guard did not give the model's text: English for the log,
// the interface language for the user, and the interface-text key it came from (none for a fixed
// text).
struct FormatReason {
    std::string logged;
    std::string shown;
    std::optional<std::string> key;
    friend bool operator==(const FormatReason&, const FormatReason&) = default;

    // The outer key's texts formatted with the inner reason's texts, then the further arguments;
    // the key is the outer key.
    static FormatReason nested(std::string_view outerKey, const FormatReason& inner,
                               const std::vector<std::string>& further = {});
};

}  // namespace varnoli
