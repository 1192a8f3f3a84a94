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

    // The outer key's texts formatted with the further arguments followed by the inner reason's
    // texts; the key is the outer key.
    static FormatReason nested(std::string_view outerKey, const FormatReason& inner,
                               const std::vector<std::string>& further = {});
    // A reason made from a key and its arguments: English logged, the interface language shown.
    static FormatReason fromKey(std::string_view key, const std::vector<std::string>& arguments = {});
    // A fixed text, the same logged and shown, without a key.
    static FormatReason fixed(std::string text) { return {text, text, std::nullopt}; }
};

}  // namespace varnoli
