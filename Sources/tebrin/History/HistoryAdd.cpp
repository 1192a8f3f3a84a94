#include "tebrin/History/History.h"

#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/RecordingFiles.h"

#include <algorithm>
#include <utility>

namespace varnoli {
namespace fs = std::filesystem;

namespace {

// The extension of a file without its dot, or `fallback` when it has none.
std::string extensionOr(const fs::path& file, const char* fallback) {
    std::string extension = file.extension().string();
    return extension.size() > 1 ? extension.substr(1) : fallback;
}

}  // namespace

int History::findCID(const std::string& cid) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row().cid == cid) return int(i);
    return -1;
}

int History::findImage(const std::string& cid) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row().kind == ContentID::kindImage && entries_[i].row().cid == cid) return int(i);
    return -1;
}

ClipEntry History::textRow(const std::string& text) const {
    ClipEntry row;
    row.kind = std::string(ContentID::kindText);
    row.tsms = nowMs();
    row.cid = ContentID::text(text);
    row.owner = options_.owner();
    row.text = text;
    row.uid = newUUID();
    return row;
}

// Merges the row with an earlier row of the same content, which gives it its identity, first
// copy time, pin, count and whatever the new copy does not carry; the result goes last.
void History::addLocked(const ClipEntry& given) {
    std::optional<ClipEntry> earlier;
    if (int found = findCID(given.cid); found >= 0) earlier = entries_[size_t(found)].row();
    std::erase_if(entries_, [&](const StoredRow& stored) { return stored.row().cid == given.cid; });

    ClipEntry stored = given;
    if (earlier) {
        auto keep = [](auto& field, const auto& old) {
            if (!field) field = old;
        };
        keep(stored.width, earlier->width);
        keep(stored.height, earlier->height);
        keep(stored.ocrText, earlier->ocrText);
        keep(stored.app, earlier->app);
        keep(stored.bundleId, earlier->bundleId);
        keep(stored.ephemeral, earlier->ephemeral);
        keep(stored.spokenSeconds, earlier->spokenSeconds);
        if (!given.audio) {
            stored.audio = earlier->audio;
            stored.audioSeconds = earlier->audioSeconds;
        }
        stored.pin = earlier->pin;
        stored.firstTsms = earlier->firstTsms.value_or(earlier->tsms);
        stored.copyCount = earlier->copyCount.value_or(1) + 1;
        stored.uid = earlier->uid;
    } else {
        stored.pin.reset();
        stored.firstTsms = given.firstTsms.value_or(given.tsms);
        stored.copyCount = 1;
    }
    if (!entries_.empty()) stored.shareTextsWith(entries_.back().row());
    entries_.push_back(std::move(stored));
    pruneLocked();
}

void History::add(const ClipEntry& row) {
    onQueue([&] {
        addLocked(row);
        persistLocked();
    });
}

void History::add(const std::string& text) {
    onQueue([&] {
        addLocked(textRow(text));
        persistLocked();
    });
}

// The row is merged in memory at its turn on the queue; the write follows on the writer thread,
// so that rows added while a long write runs all go into the next one.
void History::addWithoutWaiting(ClipEntry row) {
    queue_.async([this, row = std::move(row)] {
        addLocked(row);
        if (std::exchange(writeQueued_, true)) return;
        writer_.async([this] { writeQueuedRows(); });
    });
}

void History::holdBlob(const std::string& name) {
    queue_.sync([&] { heldBlobs_.insert(name); });
}

void History::releaseBlob(const std::string& name) {
    queue_.async([this, name] {
        if (auto held = heldBlobs_.find(name); held != heldBlobs_.end()) heldBlobs_.erase(held);
    });
}

std::optional<std::string> History::add(const ClipEntry& given, const fs::path& recording,
                                        std::optional<double> seconds) {
    return onQueue([&]() -> std::optional<std::string> {
        int existing = findCID(given.cid);
        const std::string uid = existing >= 0 ? entries_[size_t(existing)].row().uid : given.uid;
        const std::string name = uid + "-" + newUUID().substr(0, 8) + "." + extensionOr(recording, "wav");

        ClipEntry row = given;
        PrivateFiles::ensureDirectory(audioDir());
        try {
            RecordingFiles::move(recording, audioDir() / name, RecordingFiles::Replace::no);
            PrivateFiles::setFileMode(audioDir() / name);
            row.audio = name;
            row.audioSeconds = seconds;
        } catch (const std::exception& error) {
            appLog().log(LogLevel::error, "history: could not keep a dictation recording: " + describe(error));
            std::error_code ignored;
            fs::remove(recording, ignored);
        }
        addLocked(row);
        persistLocked();
        for (const StoredRow& stored : entries_)
            if (stored.row().uid == uid) return stored.row().audio;
        return std::nullopt;
    });
}

// The new file takes its place by one rename over the target, so the row never points at a
// recording that is gone, whatever step fails.
bool History::replaceAudio(const std::string& name, const fs::path& newFile) {
    return onQueue([&] {
        auto row = std::find_if(entries_.begin(), entries_.end(),
                                [&](const StoredRow& stored) { return stored.row().audio == name; });
        std::optional<fs::path> oldPath;
        if (row != entries_.end()) oldPath = row->row().audioURL(options_.dataFolder);
        if (oldPath) {
            const std::string newName = fs::path(name).stem().string() + "." + extensionOr(newFile, "m4a");
            try {
                RecordingFiles::move(newFile, audioDir() / newName, RecordingFiles::Replace::yes);
                PrivateFiles::setFileMode(audioDir() / newName);
                row->edit().audio = newName;
                persistLocked();
                return true;
            } catch (const std::exception&) {
            }
        }
        std::error_code ignored;
        fs::remove(newFile, ignored);
        return false;
    });
}

std::optional<ClipEntry> History::imageEntry(const std::string& cid) {
    return onQueue([&]() -> std::optional<ClipEntry> {
        int found = findImage(cid);
        if (found < 0) return std::nullopt;
        return entries_[size_t(found)].row();
    });
}

// The text arrives after the row was added and shown: an open popup is told, so that the row is
// found by its words at once rather than after the popup is opened again.
void History::setOCRText(const std::string& text, const std::string& imageCID) {
    const bool changed = onQueue([&] {
        int found = findImage(imageCID);
        if (found < 0 || entries_[size_t(found)].row().ocrText == text) return false;
        entries_[size_t(found)].edit().ocrText = text;
        persistLocked();
        return true;
    });
    if (changed) notifyChange();
}

void History::setImageDimensions(int64_t width, int64_t height, const std::string& imageCID) {
    onQueue([&] {
        int found = findImage(imageCID);
        if (found < 0) return;
        const ClipEntry& row = entries_[size_t(found)].row();
        if (row.width == width && row.height == height) return;
        entries_[size_t(found)].edit().width = width;
        entries_[size_t(found)].edit().height = height;
        persistLocked();
    });
}

}  // namespace varnoli
