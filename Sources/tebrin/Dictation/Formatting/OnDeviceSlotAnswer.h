#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

// The runtime's answer to saving or restoring what its slot read: how many tokens and bytes it
// saved or restored and in how long, or why it did not.
struct OnDeviceSlotAnswer {
    int64_t tokens = 0;
    int64_t bytes = -1;  // -1: not said
    double milliseconds = 0;
    std::optional<std::string> error;

    // The answer of HTTP status `status` with body `body` to the action "save" or "restore".
    static OnDeviceSlotAnswer read(const std::string& action, int status, const std::string& body);
};

}  // namespace varnoli
