#include "tebrin/History/History.h"

#include "TebrinAPI/History/RandomUUID.h"
#include "TebrinAPI/Pins/PinsDocument.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Foundations/Characters.h"
#include "tebrin/History/StoreFiles.h"

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace fs = std::filesystem;

namespace {

// A text kept as a file is read as far as a pins document could carry it.
std::optional<std::string> readUTF8(const fs::path& path) {
    auto text = StoreFiles::read(path, int64_t(PinsDocument::maxBytes));
    if (!text || !Characters::isValidUTF8(*text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> History::portableTextBody(const ClipEntry& row, const fs::path& blobsDir) {
    if (row.kind == ContentID::kindText) return row.text;
    if (row.kind != ContentID::kindFile || !row.files || row.files->size() != 1) return std::nullopt;
    auto paths = row.filePaths();
    if (paths.empty()) return std::nullopt;
    const fs::path file = StoreFiles::standardized(paths.front());
    if (!file.filename().string().starts_with("text-") || !StoreFiles::isDirectlyIn(file, blobsDir)) return std::nullopt;
    return readUTF8(file);
}

std::optional<std::string> History::portableTextBody(const ClipEntry& row) {
    return portableTextBody(row, Paths::blobsDir());
}

std::vector<PinSnapshotItem> History::pinSnapshot() {
    return onQueue([&] {
        std::vector<PinSnapshotItem> items;
        for (int position : pinnedLocked())
            items.push_back({rowAt(position), portableTextBody(rowAt(position), blobsDir())});
        return items;
    });
}

std::vector<PinImportPlanner::Existing> History::importFacts() {
    return onQueue([&] {
        std::vector<PinImportPlanner::Existing> facts;
        facts.reserve(entries_.size());
        for (const StoredRow& stored : entries_) {
            const ClipEntry& row = stored.row();
            PinImportPlanner::Existing fact;
            if (row.pin) fact.key = row.pin->key;
            fact.cid = row.cid;
            // A large text kept as a file is known to documents by the identifier of its text.
            if (row.kind != ContentID::kindText)
                if (auto body = portableTextBody(row, blobsDir())) fact.cid = ContentID::text(*body);
            fact.isPinned = bool(row.pin);
            if (row.pin) fact.name = row.pin->displayName;
            fact.uid = row.uid;
            facts.push_back(std::move(fact));
        }
        return facts;
    });
}

std::vector<std::string> History::importPins(const PinImportRequest& request, const Materialize& materialize,
                                             Unsaved* unsaved) {
    auto done = onQueue([&] {
        std::vector<std::string> uids;
        for (const PinImportRequest::Existing& pair : request.existing) {
            auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const StoredRow& stored) { return stored.row().uid == pair.uid; });
            if (found == entries_.end()) continue;
            const auto name = ClipEntry::normalizedDisplayName(pair.name);
            if (!found->row().pin) found->edit().pin = newPin(nextPinOrderLocked());
            if (name && name != found->row().pin->displayName) found->edit().pin->displayName = name;
            uids.push_back(pair.uid);
        }
        for (const PortablePin& pin : request.add) {
            if (!pin.isValid()) continue;
            const bool keyTaken = std::any_of(entries_.begin(), entries_.end(), [&](const StoredRow& stored) {
                return stored.row().pin && stored.row().pin->key == pin.key;
            });
            auto row = makeEntryLocked(pin, materialize);
            if (!row || findCID(row->cid) >= 0) continue;
            row->pin = newPin(nextPinOrderLocked(), ClipEntry::normalizedDisplayName(pin.name),
                              keyTaken ? std::nullopt : std::optional<std::string>(pin.key));
            uids.push_back(row->uid);
            entries_.emplace_back(std::move(*row));
        }
        if (!uids.empty()) {
            applyPinOrderLocked(pinnedLocked());
            trimLocked();
            persistLocked();
        }
        if (unsaved) *unsaved = savedAfterLocked(!uids.empty());
        return uids;
    });
    if (!done.empty()) notifyChange();
    return done;
}

// A new, unpinned row for a pin of a document, or none when its content cannot be rebuilt.
std::optional<ClipEntry> History::makeEntryLocked(const PortablePin& pin, const Materialize& materialize) {
    if (pin.kind == ContentID::kindText) {
        if (!pin.text) return std::nullopt;
        return textRow(*pin.text);
    }
    if (pin.kind != ContentID::kindImage) return std::nullopt;
    auto representations = pin.imageRepresentations();
    if (!representations) return std::nullopt;
    auto row = imageRow(*representations);
    if (!row || row->cid != pin.cid || !materialize) return std::nullopt;
    auto size = materialize(*representations, ContentID::shortId(row->cid));
    if (!size) return std::nullopt;
    row->width = int64_t(std::trunc(size->width));
    row->height = int64_t(std::trunc(size->height));
    return row;
}

// The image row of a set of representations, as image capture builds it.
std::optional<ClipEntry> History::imageRow(const std::vector<ContentID::Representation>& representations) const {
    if (representations.empty()) return std::nullopt;
    ClipEntry row;
    row.kind = std::string(ContentID::kindImage);
    row.tsms = nowMs();
    row.cid = ContentID::image(representations);
    row.owner = options_.owner();
    int64_t size = 0;
    std::vector<std::string> types;
    for (const auto& [type, bytes] : representations) {
        size += int64_t(bytes.size());
        types.push_back(type);
    }
    row.size = size;
    row.types = std::move(types);
    row.uid = newUUID();
    return row;
}

}  // namespace varnoli
