#pragma once
#include <optional>
#include <string>

namespace varnoli {

// Why a formatting, a translation or a guard did not give the model's text: English for the log,
// the interface language for the user, and the interface-text key it came from (none for a fixed
// text).
struct FormatReason {
    std::string logged;
    std::string shown;
    std::optional<std::string> key;
    friend bool operator==(const FormatReason&, const FormatReason&) = default;
};

}  // namespace varnoli
