#include "tebrin/History/History.h"

#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <algorithm>
#include <cmath>

namespace varnoli {

namespace {

// Whether a synced version (a pin, or a deletion) outranks the local pin, by the merge's own rule.
// A local pin without a revision is at 0, and one without a device was changed here.
bool beats(int64_t rev, const std::string& by, bool deletion, const ClipEntry::Pin& pin, const std::string& selfId) {
    const std::string& pinBy = pin.by ? *pin.by : selfId;
    return PinSyncMerge::outranks({rev, by, deletion}, {pin.rev.value_or(0), pinBy, false});
}

int findPinKey(const std::vector<StoredRow>& entries, const std::string& key) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].row().pin && entries[i].row().pin->key == key) return int(i);
    return -1;
}

}  // namespace

bool History::applySyncedPins(const PinSyncMerge::Result& result, const std::string& selfId,
                              const std::set<std::string>& published, const SyncedImages& images,
                              const Materialize& materialize) {
    bool changed = onQueue([&] {
        bool changed = false;
        pinClock_ = std::max(pinClock_, result.maxRev);

        std::set<std::string> resultKeys;
        for (const PinSyncTombstone& tombstone : result.tombstones) {
            resultKeys.insert(tombstone.key);
            if (int row = findPinKey(entries_, tombstone.key);
                row >= 0 && beats(tombstone.rev, tombstone.by, true, *rowAt(row).pin, selfId)) {
                editAt(row).pin.reset();
                lastKnownPins_.erase(tombstone.key);  // deleted elsewhere: no tombstone of our own
                changed = true;
            }
            auto local = pinTombstones_.find(tombstone.key);
            if (local == pinTombstones_.end() ? tombstone.rev >= 0 : local->second.rev < tombstone.rev) {
                pinTombstones_[tombstone.key] = tombstone;
                changed = true;
            }
        }
        // A tombstone this machine published and the merge no longer carries has done its work.
        for (auto it = pinTombstones_.begin(); it != pinTombstones_.end();) {
            if (!resultKeys.contains(it->first) && published.contains(it->first)) {
                it = pinTombstones_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        for (const PinSyncRecord& record : result.pins)
            if (applySyncedRecordLocked(record, selfId, images, materialize)) changed = true;

        if (changed) {
            std::vector<int> pins = pinnedLocked();
            std::stable_sort(pins.begin(), pins.end(), [&](int a, int b) {
                const ClipEntry::Pin& pa = *rowAt(a).pin;
                const ClipEntry::Pin& pb = *rowAt(b).pin;
                return std::pair(pa.pos.value_or(""), pa.key.value_or("")) <
                       std::pair(pb.pos.value_or(""), pb.key.value_or(""));
            });
            applyPinOrderLocked(pins);
            persistLocked();
        }
        return changed;
    });
    if (changed) notifyChange();
    return changed;
}

// One record of the merge; true when it changed the rows or the pin state.
bool History::applySyncedRecordLocked(const PinSyncRecord& record, const std::string& selfId,
                                      const SyncedImages& images, const Materialize& materialize) {
    if (int found = findPinKey(entries_, record.key); found >= 0) {
        const ClipEntry& row = rowAt(found);
        if (!beats(record.rev, record.by, false, *row.pin, selfId)) return false;
        auto body = row.cid == record.cid ? std::nullopt : portableTextBody(row, blobsDir());
        if (row.cid == record.cid || (body && ContentID::text(*body) == record.cid)) {
            stamp(editAt(found), record);
            return true;
        }
        if (record.kind != ContentID::kindText || !record.text) return false;
        // Edited elsewhere: the row takes the new text, and another row holding it gives way.
        const std::string cid = ContentID::text(*record.text);
        std::erase_if(entries_, [&](const StoredRow& stored) {
            const ClipEntry& r = stored.row();
            return r.cid == cid && !(r.pin && r.pin->key == record.key);
        });
        ClipEntry& edited = editAt(findPinKey(entries_, record.key));
        edited.kind = std::string(ContentID::kindText);
        edited.text = record.text;
        edited.cid = cid;
        edited.files.reset();
        edited.size.reset();
        stamp(edited, record);
        return true;
    }

    bool changed = false;
    if (auto suppressed = suppressedPins_.find(record.key); suppressed != suppressedPins_.end()) {
        if (suppressed->second >= record.rev) return false;
        suppressedPins_.erase(suppressed);
        changed = true;
    }
    if (auto tombstone = pinTombstones_.find(record.key); tombstone != pinTombstones_.end()) {
        // This machine's own deletions are kept without a device id.
        const PinSyncTombstone& t = tombstone->second;
        const std::string& tombBy = t.by.empty() ? selfId : t.by;
        if (!PinSyncMerge::outranks({record.rev, record.by, false}, {t.rev, tombBy, true})) return changed;
    }
    // Text rows carry the identifier of their text, so only other rows need their body read.
    auto sameContent = std::find_if(entries_.begin(), entries_.end(), [&](const StoredRow& stored) {
        const ClipEntry& row = stored.row();
        if (row.cid == record.cid) return true;
        if (row.kind == ContentID::kindText) return false;
        auto body = portableTextBody(row, blobsDir());
        return body && ContentID::text(*body) == record.cid;
    });
    if (sameContent != entries_.end()) {
        if (sameContent->row().pin) return changed;
        sameContent->edit().pin = ClipEntry::Pin{};
        stamp(sameContent->edit(), record);
        return true;
    }
    auto row = syncedRowLocked(record, images, materialize);
    if (!row || row->cid != record.cid) return changed;
    row->pin = ClipEntry::Pin{};
    stamp(*row, record);
    entries_.emplace_back(std::move(*row));
    return true;
}

// A new row for a pin that exists only elsewhere; none when its content cannot be had.
std::optional<ClipEntry> History::syncedRowLocked(const PinSyncRecord& record, const SyncedImages& images,
                                                  const Materialize& materialize) {
    if (record.kind == ContentID::kindText) {
        if (!record.text) return std::nullopt;
        return textRow(*record.text);
    }
    if (record.kind != ContentID::kindImage || !images || !materialize) return std::nullopt;
    auto representations = images(record);
    if (!representations) return std::nullopt;
    auto row = imageRow(*representations);
    if (!row || row->cid != record.cid) return std::nullopt;
    auto size = materialize(*representations, ContentID::shortId(row->cid));
    if (!size) return std::nullopt;
    row->width = record.width ? *record.width : int64_t(std::trunc(size->width));
    row->height = record.height ? *record.height : int64_t(std::trunc(size->height));
    return row;
}

History::PinSyncState History::pinSyncState() {
    return onQueue([&] {
        PinSyncState state{pinClock_, {}};
        for (const auto& [key, tombstone] : pinTombstones_) state.tombstones.push_back(tombstone);
        return state;
    });
}

}  // namespace varnoli
