#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace varnoli {

// One pin as it travels between devices in a device file.
struct PinSyncRecord {
    std::string key;  // the pin's identity, the same on every device
    int64_t rev = 0;  // pin-clock revision of the last change
    std::string by;   // device id of the device that made that change
    std::string kind; // "text" or "image"
    std::optional<std::string> text;
    std::optional<std::map<std::string, std::string>> types;  // image: type -> blob file name
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<std::string> name;  // display name
    std::string pos;  // position key; pins are shown in ascending `pos`
    std::string cid;  // content identifier
    int64_t updatedAt = 0;  // milliseconds since 1970 of the row's last copy

    // Equal for two records that show the same content under the same name in the same place.
    std::string fingerprint() const { return cid + '\x01' + name.value_or("") + '\x01' + pos; }

    bool operator==(const PinSyncRecord&) const = default;
};

}  // namespace varnoli
