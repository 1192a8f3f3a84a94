#pragma once
#include "TebrinAPI/Pins/PinSyncDeviceFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// Merges the device files of a sync space into one agreed set of pins and deletions. The same files
// in any order give the same result, so every device reaches the same pins without talking.
namespace PinSyncMerge {

struct Result {
    std::vector<PinSyncRecord> pins;            // winners, ascending by pos, then key
    std::vector<PinSyncTombstone> tombstones;   // winners above the live devices' floor, by key
    int64_t maxRev = 0;                         // highest revision seen
    std::vector<std::string> liveDevices;       // distinct ids of files not retired, ascending

    bool operator==(const Result&) const = default;
};

Result merge(const std::vector<PinSyncDeviceFile>& files);

// Where one version of a pin stands against another: the higher revision wins, then the greater
// device id, and at a full tie a deletion beats a pin. The merge and the history both decide by
// this one rule, so every device settles on the same version.
struct Rank {
    int64_t rev = 0;
    std::string_view by;
    bool deletion = false;
};
bool outranks(const Rank& entry, const Rank& other);

}  // namespace PinSyncMerge
}  // namespace varnoli
