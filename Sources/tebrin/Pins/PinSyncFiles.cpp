// This machine's device file and the space's content-addressed image blobs.
#include "tebrin/Pins/PinSync.h"

#include "Platform/BoundedFile.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/BlobName.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Pins/PinsTransfer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace varnoli {
namespace fs = std::filesystem;

namespace {

using libcrypto::sha256Hex;

// What a blob may be called: exactly the 64 lower-case hex digits of its digest.
bool isBlobName(const std::string& name) {
    // Names read from another machine's device file are joined to the blobs folder, so this test
    // is also what keeps them inside it: "../x" fails on its length, and 64 characters holding a
    // "/" or an upper-case "A" fail on the character check.
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// True the first time a file of this name and size is met: another machine's huge file is
// reported once, not at every pass.
bool firstMeeting(const fs::path& path, int64_t size) {
    // Both statics last as long as the process, and the lock lets callers on different threads
    // share the set. A file that changes size makes a new pair, so it is reported again.
    static std::mutex mutex;
    static std::set<std::pair<std::string, int64_t>> met;
    std::lock_guard guard(mutex);
    return met.emplace(path.string(), size).second;
}

}  // namespace

std::optional<std::string> PinSync::readSpaceFile(const fs::path& path, int64_t cap) {
    BoundedFile::Contents contents = BoundedFile::read(path, cap);
    // Moves the bytes out rather than copying them, as they may be as large as the cap allows.
    if (contents.ok()) return std::move(contents.bytes);
    // A file another machine took away meanwhile is no fault.
    if (contents.status == BoundedFile::Status::cannotOpen && contents.error == ENOENT) return std::nullopt;
    // Chooses the wording only: a file that was opened but refused, such as one over the cap,
    // reads as "it <reason>", while an open or read failure is named as such with the reason in
    // brackets. Both give none.
    const bool opened = contents.status != BoundedFile::Status::cannotOpen && contents.status != BoundedFile::Status::cannotRead;
    skipped(path, opened ? "it " + contents.reason(cap) : "it cannot be read (" + contents.reason(cap) + ")");
    return std::nullopt;
}

void PinSync::skipped(const fs::path& path, const std::string& reason) {
    struct stat status{};
    // A file that cannot be examined counts as size -1, so it too is reported once for its path.
    int64_t size = ::stat(path.c_str(), &status) == 0 ? int64_t(status.st_size) : -1;
    if (firstMeeting(path, size)) appLog().log(LogLevel::warn, "pin sync: skipped " + path.string() + ": " + reason);
}

// Turns the history's pin snapshot into records, then adds the tombstones. Publishing comes as a
// side effect: blobNames() writes missing image blobs while the records are gathered, so they are
// in the space before the returned file can name them.
PinSyncDeviceFile PinSync::ownFile(const std::string& selfId, const std::string& nonce, int64_t lastMergedRev,
                                   const fs::path& blobs) {
    std::vector<PinSyncRecord> records;
    for (const PinSnapshotItem& item : history_.pinSnapshot()) {
        const ClipEntry& row = item.entry;
        // A pin without a sync key or a position has nothing to be merged or ordered by, so it
        // stays out of the file.
        if (!row.pin || !row.pin->key || !row.pin->pos) continue;
        PinSyncRecord record;
        record.key = *row.pin->key;
        record.pos = *row.pin->pos;
        record.rev = row.pin->rev.value_or(0);
        // A pin with no recorded author counts as this machine's own edit, as do tombstones below.
        record.by = row.pin->by.value_or(selfId);
        record.name = row.pin->displayName;
        record.updatedAt = row.tsms;
        if (item.textBody) {
            record.kind = std::string(ContentID::kindText);
            record.text = item.textBody;
            // The record is published as text even when the row is of another kind. Then the row's
            // own cid would not belong to the published kind, so one is computed from the text
            // body.
            record.cid = row.kind == ContentID::kindText ? row.cid : ContentID::text(*item.textBody);
        } else if (row.kind == ContentID::kindImage) {
            record.kind = std::string(ContentID::kindImage);
            record.cid = row.cid;
            record.types = blobNames(row, blobs);
            // An image whose blobs cannot all be read or written is left out whole, rather than
            // published as a record without its blobs.
            if (!record.types) continue;
            record.width = row.width;
            record.height = row.height;
        } else {
            continue;
        }
        records.push_back(std::move(record));
    }
    // A copy, so filling in the authors does not change the history's own state.
    std::vector<PinSyncTombstone> tombstones = history_.pinSyncState().tombstones;
    for (PinSyncTombstone& tombstone : tombstones)
        if (tombstone.by.empty()) tombstone.by = selfId;
    // Key order makes the file independent of the order in which the history lists its pins:
    // unchanged pins come out in the same sequence.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    std::sort(tombstones.begin(), tombstones.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return PinSyncDeviceFile(selfId, nonce, hostName(), lastMergedRev, false, nowMs(), std::move(records),
                             std::move(tombstones));
}

std::optional<std::map<std::string, std::string>> PinSync::blobNames(const ClipEntry& row, const fs::path& blobs) {
    // A remembered name stands only while its file is in this space: the space may have changed
    // or lost it, and then the image has to be published again.
    if (auto known = blobNames_.find(row.cid); known != blobNames_.end()) {
        std::error_code error;
        // With an error code, exists() gives false instead of throwing, so a blob that cannot be
        // checked counts as absent and is published again.
        bool present = std::all_of(known->second.begin(), known->second.end(),
                                   [&](const auto& entry) { return fs::exists(blobs / entry.second, error); });
        if (present) return known->second;
        blobNames_.erase(known);
    }
    auto representations = PinsTransfer::storedRepresentations(row, options_.historyBlobsDir);
    if (!representations) return std::nullopt;
    std::map<std::string, std::string> names;
    for (const auto& [type, bytes] : *representations) {
        std::string name = sha256Hex(bytes);
        std::error_code error;
        // The name is the digest of the bytes, so a file already there is taken to hold them and
        // is not rewritten. Two types with identical bytes share one file.
        if (!fs::exists(blobs / name, error)) {
            try {
                PrivateFiles::write(bytes, blobs / name, PrivateFiles::WriteOptions::atomic);
            } catch (const std::exception&) {
                // Nothing is remembered on failure. Blobs already written stay, and the next call
                // finds them by name and goes on from there.
                return std::nullopt;
            }
        }
        names[type] = name;
    }
    // Remembered only once each representation has its blob, under the content id, so rows with
    // the same content share the entry.
    blobNames_[row.cid] = names;
    return names;
}

std::optional<std::vector<ContentID::Representation>> PinSync::representations(const PinSyncRecord& record,
                                                                               const fs::path& blobs) {
    // A record without types has no image to rebuild; an empty list would otherwise pass for
    // success.
    if (!record.types || record.types->empty()) return std::nullopt;
    std::vector<ContentID::Representation> list;
    for (const auto& [type, name] : *record.types) {  // the map keeps ascending type order
        // Both come from another machine's file: only plain names touch the file system.
        if (!BlobName::isPlain(type) || !isBlobName(name)) return std::nullopt;
        auto bytes = readSpaceFile(blobs / name, ImageCapture::maximumBytes);
        if (!bytes) {
            std::error_code error;
            // iCloud leaves a placeholder named ".<name>.icloud" for a file it has not fetched.
            // The download is asked for and this call still gives none; a later one can read the
            // blob once it has arrived.
            if (fs::exists(blobs / ("." + name + ".icloud"), error)) requestCloudDownload(blobs / name);
            return std::nullopt;
        }
        // Catches a blob that is incomplete or altered: its digest no longer gives its name. One
        // bad representation refuses the whole image.
        if (sha256Hex(*bytes) != name) return std::nullopt;
        list.emplace_back(type, std::move(*bytes));
    }
    return list;
}

}  // namespace varnoli
