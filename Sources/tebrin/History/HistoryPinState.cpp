#include "tebrin/History/History.h"

#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "TebrinAPI/Pins/FractionalIndex.h"
#include "TebrinAPI/Pins/PinSyncRecord.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <limits>
#include <unordered_set>

namespace varnoli {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int64_t tombstoneLifetimeMs = 7'776'000'000;  // 90 days

// The clock's next value. The clock is raised to revisions read from files that other programs
// and machines write, so it can stand at the largest value; it stays there instead of wrapping
// to one below every revision, which would make each later change lose to older ones.
int64_t nextPinRevision(int64_t clock) { return clock < std::numeric_limits<int64_t>::max() ? clock + 1 : clock; }

fs::path pinStatePath(const fs::path& dataFolder) { return dataFolder / "pin-state.json"; }
// Far more tombstones and suppressed keys than 90 days of pin changes leave.
constexpr int64_t maxPinStateBytes = 16 * 1024 * 1024;

// The contents of pin-state.json: the clock, the tombstones and the suppressed keys.
struct PinStateFile {
    int64_t clock = 0;
    std::vector<PinSyncTombstone> tombstones;
    std::map<std::string, int64_t> suppressed;
};

std::optional<PinStateFile> decodePinState(const std::string& bytes) {
    json object = BoundedJson::parse(bytes);
    if (!object.is_object()) return std::nullopt;
    auto clock = object.find("clock");
    auto tombstones = object.find("tombstones");
    if (clock == object.end() || !clock->is_number_integer() || tombstones == object.end() || !tombstones->is_array())
        return std::nullopt;
    PinStateFile file;
    file.clock = clock->get<int64_t>();
    for (const json& item : *tombstones) {
        auto tombstone = PinSyncTombstone::fromJson(item);
        if (!tombstone) return std::nullopt;
        file.tombstones.push_back(*tombstone);
    }
    if (auto suppressed = object.find("suppressed"); suppressed != object.end() && !suppressed->is_null()) {
        if (!suppressed->is_object()) return std::nullopt;
        for (const auto& [key, rev] : suppressed->items()) {
            if (!rev.is_number_integer()) return std::nullopt;
            file.suppressed[key] = rev.get<int64_t>();
        }
    }
    return file;
}

}  // namespace

// Gives pins their keys and positions, stamps every pin whose content, name or position changed
// since it was last seen with the next clock value, and turns pins that vanished into tombstones.
bool History::reconcilePinsLocked() {
    const std::vector<int> pins = pinnedLocked();
    std::vector<std::optional<std::string>> positions;
    for (int position : pins) {
        if (!rowAt(position).pin->key) editAt(position).pin->key = newUUID();
        positions.push_back(rowAt(position).pin->pos);
    }
    const std::vector<std::string> repaired = FractionalIndex::repair(positions);
    for (size_t i = 0; i < pins.size(); ++i)
        if (rowAt(pins[i]).pin->pos != repaired[i]) editAt(pins[i]).pin->pos = repaired[i];

    bool changed = false;
    std::unordered_set<std::string> seen;
    for (int position : pins) {
        const std::string key = *rowAt(position).pin->key;
        seen.insert(key);
        std::string print = fingerprint(rowAt(position));
        auto known = lastKnownPins_.find(key);
        if (known != lastKnownPins_.end() && known->second == print) continue;
        ClipEntry::Pin& pin = *editAt(position).pin;
        pin.rev = pinClock_ = nextPinRevision(pinClock_);
        pin.by.reset();
        lastKnownPins_[key] = std::move(print);
        pinTombstones_.erase(key);
        suppressedPins_.erase(key);
        changed = true;
    }

    const int64_t now = nowMs();
    for (auto it = lastKnownPins_.begin(); it != lastKnownPins_.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        const std::string key = it->first;
        it = lastKnownPins_.erase(it);
        if (suppressedPins_.contains(key)) continue;
        pinClock_ = nextPinRevision(pinClock_);
        pinTombstones_[key] = PinSyncTombstone{key, pinClock_, "", now};
        changed = true;
    }
    return changed;
}

void History::stamp(ClipEntry& row, const PinSyncRecord& record) {
    if (row.pin) {
        row.pin->key = record.key;
        row.pin->rev = record.rev;
        row.pin->by = record.by;
        row.pin->pos = record.pos;
        row.pin->displayName = ClipEntry::normalizedDisplayName(record.name);
    }
    lastKnownPins_[record.key] = fingerprint(row);
}

Unsaved History::writePinStateLocked() {
    nlohmann::ordered_json object;
    object["clock"] = pinClock_;
    object["tombstones"] = nlohmann::ordered_json::array();
    for (const auto& [key, tombstone] : pinTombstones_) object["tombstones"].push_back(tombstone.toJson());
    if (!suppressedPins_.empty()) {
        object["suppressed"] = nlohmann::ordered_json::object();
        for (const auto& [key, rev] : suppressedPins_) object["suppressed"][key] = rev;
    }
    std::string bytes;
    try {
        bytes = object.dump();
        PrivateFiles::write(bytes, pinStatePath(options_.dataFolder), PrivateFiles::WriteOptions::atomic);
        pinStateDirty_ = false;
        return std::nullopt;
    } catch (const std::exception& error) {
        SaveFailure failure = saveFailureOf(error);
        appLog().log(LogLevel::error, "pin-state.json write failed: " + failure.reason +
                                          "; the pin state stays in memory and the next write tries again");
        return failure;
    }
}

void History::loadPinStateLocked() {
    const fs::path path = pinStatePath(options_.dataFolder);
    const BoundedFile::Contents contents = BoundedFile::read(path, maxPinStateBytes);
    std::optional<PinStateFile> file = contents.ok() ? decodePinState(contents.bytes) : std::nullopt;
    const bool missing = contents.status == BoundedFile::Status::cannotOpen && (contents.error == ENOENT || contents.error == ENOTDIR);
    if (!file && !missing) {
        // Its tombstones keep removed pins from coming back through sync: it is set aside for the
        // user, never written over.
        const std::string why = contents.ok() ? "is not a pin state" : contents.reason(maxPinStateBytes);
        std::error_code error;
        const fs::path aside = PrivateFiles::setAside(path, double(nowMs()) / 1000, error);
        if (aside.empty())
            appLog().log(LogLevel::error, "history: " + path.string() + " " + why + " and could not be set aside (" + describe(error) + ")");
        else
            appLog().log(LogLevel::warn, "history: " + path.string() + " " + why + "; it is kept as " + aside.filename().string());
    }
    if (file) {
        pinClock_ = file->clock;
        suppressedPins_ = file->suppressed;
        const int64_t cutoff = nowMs() - tombstoneLifetimeMs;
        const bool syncing = options_.pinSyncFolderSet();
        for (const PinSyncTombstone& tombstone : file->tombstones)
            if (syncing || tombstone.at >= cutoff) pinTombstones_[tombstone.key] = tombstone;
    }
    // Also without a readable file, so the clock never hands out a revision a pin already has.
    for (const StoredRow& stored : entries_)
        if (stored.row().pin) pinClock_ = std::max(pinClock_, stored.row().pin->rev.value_or(0));
    for (const auto& [key, tombstone] : pinTombstones_) pinClock_ = std::max(pinClock_, tombstone.rev);
}

}  // namespace varnoli
