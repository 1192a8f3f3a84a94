#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace varnoli::PinSyncMerge {
namespace {

// The current winner for one key.
using Version = std::variant<PinSyncRecord, PinSyncTombstone>;

int64_t revOf(const Version& v) { return std::visit([](const auto& e) { return e.rev; }, v); }
const std::string& byOf(const Version& v) {
    return std::visit([](const auto& e) -> const std::string& { return e.by; }, v);
}
bool isTomb(const Version& v) { return std::holds_alternative<PinSyncTombstone>(v); }

bool beats(const Version& entry, const Version& winner) {
    return outranks({revOf(entry), byOf(entry), isTomb(entry)}, {revOf(winner), byOf(winner), isTomb(winner)});
}

struct Winners {
    std::unordered_map<std::string, Version> byKey;
    int64_t maxRev = 0;

    void offer(Version entry, const std::string& key) {
        if (key.empty()) return;
        maxRev = std::max(maxRev, revOf(entry));
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, std::move(entry));
        } else if (beats(entry, found->second)) {
            found->second = std::move(entry);
        }
    }
};

}  // namespace

bool outranks(const Rank& entry, const Rank& other) {
    if (entry.rev != other.rev) return entry.rev > other.rev;
    if (entry.by != other.by) return other.by < entry.by;
    return entry.deletion && !other.deletion;
}

Result merge(const std::vector<PinSyncDeviceFile>& files) {
    Winners winners;
    std::optional<int64_t> floor;
    std::set<std::string> live;
    for (const PinSyncDeviceFile& file : files) {
        if (file.retired) continue;
        winners.maxRev = std::max(winners.maxRev, file.lastMergedRev);
        floor = std::min(floor.value_or(file.lastMergedRev), file.lastMergedRev);
        live.insert(file.deviceId);
        for (const PinSyncRecord& pin : file.pins) winners.offer(pin, pin.key);
        for (const PinSyncTombstone& tomb : file.tombstones) winners.offer(tomb, tomb.key);
    }

    std::vector<PinSyncRecord> pins;
    std::vector<PinSyncTombstone> tombstones;
    for (auto& [key, version] : winners.byKey) {
        if (auto* pin = std::get_if<PinSyncRecord>(&version)) pins.push_back(std::move(*pin));
        else tombstones.push_back(std::move(std::get<PinSyncTombstone>(version)));
    }

    // One content is pinned once, under its smallest key; each other key of it is deleted one
    // revision above its pin so the deletion outranks it on every device.
    std::sort(pins.begin(), pins.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    std::unordered_set<std::string> seen;
    std::vector<PinSyncRecord> kept;
    for (PinSyncRecord& pin : pins) {
        if (seen.insert(pin.cid).second) {
            kept.push_back(std::move(pin));
            continue;
        }
        // Saturate rather than overflow: at the top an equal rev still lets the deletion win.
        int64_t rev = pin.rev < std::numeric_limits<int64_t>::max() ? pin.rev + 1 : pin.rev;
        winners.maxRev = std::max(winners.maxRev, rev);
        tombstones.push_back({pin.key, rev, pin.by, pin.updatedAt});
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.pos != b.pos ? a.pos < b.pos : a.key < b.key;
    });

    int64_t bottom = floor.value_or(0);
    std::erase_if(tombstones, [bottom](const PinSyncTombstone& t) { return t.rev <= bottom; });
    std::sort(tombstones.begin(), tombstones.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

    return {std::move(kept), std::move(tombstones), winners.maxRev, {live.begin(), live.end()}};
}

}  // namespace varnoli::PinSyncMerge

