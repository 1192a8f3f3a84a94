#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

// A deleted pin as synced. The history keeps its own deletions in this form too (its own with an
// empty `by`, filled in with the device id when published).
struct PinSyncTombstone {
    std::string key;  // key of the deleted pin
    int64_t rev = 0;  // pin-clock revision of the deletion
    std::string by;   // device id of the device that deleted it
    int64_t at = 0;   // milliseconds since 1970 of the deletion

    // {"key", "rev", "by", "at"} in that order.
    nlohmann::ordered_json toJson() const;
    // All four members are required with their types; other members are ignored.
    static std::optional<PinSyncTombstone> fromJson(const nlohmann::json& object);
    static std::optional<PinSyncTombstone> fromJson(const nlohmann::ordered_json& object);

    bool operator==(const PinSyncTombstone&) const = default;
};

}  // namespace varnoli
