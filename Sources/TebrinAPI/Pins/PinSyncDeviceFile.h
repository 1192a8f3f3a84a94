#pragma once
#include "TebrinAPI/Pins/PinSyncRecord.h"
#include "TebrinAPI/Pins/PinSyncTombstone.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// One device's file in the devices folder of a sync space: the pins it publishes and the deletions
// it remembers. Each device writes only its own file and reads everybody else's.
struct PinSyncDeviceFile {
    static constexpr std::string_view formatName = "varnoli-pins-device";
    static constexpr int64_t currentVersion = 1;
    // The name of a machine that has no host name.
    static constexpr const char* unnamedMachine = "Linux";

    std::string format{formatName};
    int64_t version = currentVersion;
    std::string deviceId;       // lower-case UUID text
    std::string instanceNonce;  // tells apart two installations that claim one device id
    std::string name;           // the machine's host name, or unnamedMachine
    int64_t lastMergedRev = 0;  // highest revision merged when written; 0 in a retired file
    bool retired = false;       // the device left the space; then no pins and no tombstones
    int64_t writtenAt = 0;      // milliseconds since 1970
    std::vector<PinSyncRecord> pins;            // ascending by key
    std::vector<PinSyncTombstone> tombstones;   // ascending by key

    PinSyncDeviceFile() = default;
    PinSyncDeviceFile(std::string deviceId, std::string instanceNonce, std::string name, int64_t lastMergedRev,
                      bool retired, int64_t writtenAt, std::vector<PinSyncRecord> pins,
                      std::vector<PinSyncTombstone> tombstones);

    // None for anything that is not a readable device file of this or an older version with a
    // device id; such a file is treated as absent.
    static std::optional<PinSyncDeviceFile> decode(std::string_view bytes);
    // Compact JSON, keys sorted at every level, "/" unescaped: the same file always gives the same
    // bytes. None only when a text is not valid UTF-8.
    std::optional<std::string> encoded() const;

    bool operator==(const PinSyncDeviceFile&) const = default;
};

}  // namespace varnoli
