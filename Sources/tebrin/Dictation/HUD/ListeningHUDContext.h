#pragma once
#include <optional>
#include <string>

namespace varnoli {

// What the listening face shows besides the text: the input device, the translation's target
// language and the key that stops a hands-free recording.
struct ListeningHUDContext {
    std::optional<std::string> deviceName;
    std::optional<std::string> translatingTo;
    std::optional<std::string> stopKey;
    bool operator==(const ListeningHUDContext&) const = default;
};

}  // namespace varnoli
