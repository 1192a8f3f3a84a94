#include "tebrin/History/History.h"

#include "Platform/BoundedJson.h"
#include "Platform/Clock.h"
#include "Platform/DurableFiles.h"
#include "TebrinAPI/Foundations/OwnEntries.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/StoreMigrationRules.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/HistoryLine.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/StoreFiles.h"
#include "tebrin/History/OpenInAppFiles.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Preferences.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace varnoli {
namespace fs = std::filesystem;

namespace {

History::Options applicationOptions() {
    History::Options options;
    options.dataFolder = Paths::resolvedHome().home;
    options.scratchDir = OpenInApp::scratchDir();
    options.settings = [] {
        Config config = Config::current();
        return History::Settings{config.historyTTL, config.historyMaxCount, config.historySortOrder};
    };
    options.owner = [] { return MachineIdentity::owner(); };
    options.pinSyncFolderSet = [] {
        auto folder = Preferences::readString("pinSyncFolder");
        return folder && !folder->empty();
    };
    return options;
}

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What this program puts into the blobs folder: an image's folder named by its short content id,
// and a large text's "text-<short id>.txt".
bool isOwnBlob(std::string_view name, OwnEntries::Kind kind) {
    if (kind == OwnEntries::Kind::folder) return ContentID::isShortId(name);
    return kind == OwnEntries::Kind::file && name.starts_with("text-") && name.ends_with(".txt") &&
           ContentID::isShortId(name.substr(5, name.size() - 9));
}

// A dictation recording as the history names it: "<row uid>-<8 hex digits>.<extension>", the uid
// 36 characters long and the extension up to 8 letters and digits.
bool isOwnRecording(std::string_view name, OwnEntries::Kind kind) {
    if (kind != OwnEntries::Kind::file || name.size() < 47 || name.size() > 54 || name[36] != '-' || name[45] != '.')
        return false;
    auto all = [](std::string_view part, auto test) { return std::all_of(part.begin(), part.end(), test); };
    auto uidCharacter = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; };
    auto extensionCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    return all(name.substr(0, 36), uidCharacter) && isLowerHex(name.substr(37, 8)) &&
           all(name.substr(46), extensionCharacter);
}

// Removes the entries of the folder that this program made and that `kept()` does not name. The
// folder is used through a link the user made (to move the data to another disk); nothing inside
// it is followed, and anything else found there stays. A failing removal waits for the next write.
template <typename Kept>
void removeUnkept(const fs::path& folder, bool (*isOwn)(std::string_view, OwnEntries::Kind), Kept kept) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::string> names = OwnEntries::names(fd);
    const std::unordered_set<std::string> keep = names.empty() ? std::unordered_set<std::string>() : kept();
    for (const std::string& name : names) {
        auto kind = OwnEntries::kindOf(fd, name);
        if (keep.contains(name) || !kind || !isOwn(name, *kind)) continue;
        if (*kind == OwnEntries::Kind::folder) OwnEntries::removeFolder(fd, name);
        else ::unlinkat(fd, name.c_str(), 0);
    }
    ::close(fd);
}

// A row of the older form, which the migration command converts: an object with a text "kind"
// that lacks a mark of the current form ("tsms" or "cid") or still carries a retired field. A row
// that has both marks and does not decode (a field of the wrong type, say) is damaged, not old:
// sending its user to the migration would not help, and blocking every write for it would lose
// everything copied meanwhile. A line without the key "kind" cannot be one and is not parsed.
bool isPreSchemaRow(std::string_view line) {
    if (line.find("\"kind\"") == std::string_view::npos) return false;
    const nlohmann::json value = BoundedJson::parse(line);
    if (!value.is_object()) return false;
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string() || StoreMigration::isSchemaRow(value)) return false;
    if (!value.contains("tsms") || !value.contains("cid")) return true;
    return std::any_of(StoreMigration::retiredFields.begin(), StoreMigration::retiredFields.end(),
                       [&](std::string_view field) { return value.contains(field); });
}

}  // namespace

SaveFailure saveFailureOf(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return {system->code().value(), system->code().message()};
    return {0, error.what()};
}

History::History() : History(applicationOptions()) {}

History::History(Options options) : options_(std::move(options)) {
    if (!options_.settings) options_.settings = [] { return Settings{}; };
    if (!options_.owner) options_.owner = [] { return std::string(); };
    if (!options_.pinSyncFolderSet) options_.pinSyncFolderSet = [] { return false; };
    if (!options_.clock) options_.clock = &systemClock();
    load();
}

// Changes that could not be written get one more try before the rows in memory go.
History::~History() {
    waitForWrites();
    queue_.sync([this] {
        if (!unsaved_ || !persistLocked()) return;
        appLog().log(LogLevel::error,
                     "history: quit without saving (" + unsaved_->reason + "); what changed since the last write is lost");
        appLog().flush();
    });
}

// The adds queued before it, the write they queued, and that write's end on the queue.
void History::waitForWrites() {
    queue_.sync([] {});
    writer_.sync([] {});
    queue_.sync([] {});
}

int64_t History::nowMs() const { return int64_t(std::trunc(options_.clock->now() * 1000.0)); }
History::Settings History::settings() const { return options_.settings(); }
fs::path History::storePath() const { return options_.dataFolder / "history.jsonl"; }
fs::path History::blobsDir() const { return options_.dataFolder / "blobs"; }
fs::path History::audioDir() const { return options_.dataFolder / "audio"; }

std::string History::fingerprint(const ClipEntry& row) { return pinFingerprint(row); }

void History::addObserver(std::function<void()> observer) {
    onQueue([&] { observers_.push_back(std::move(observer)); });
}

Unsaved History::retrySave() {
    return onQueue([&] { return savedAfterLocked(false); });
}

Unsaved History::savedAfterLocked(bool wrote) {
    if (!wrote && unsaved_) persistLocked();
    return unsaved_;
}

void History::notifyChange() {
    auto observers = onQueue([&] { return observers_; });
    for (const auto& observer : observers) observer();
}

// ---- Loading ----

void History::load() {
    // A write killed before its rename leaves its new file, a whole old copy of the history
    // perhaps, beside the store (or a recording in the recordings' folder, which a move from
    // another disk writes); nobody would ever remove it.
    std::string removed;
    for (const fs::path& folder : {options_.dataFolder, audioDir()})
        for (const std::string& name : DurableFiles::removeAbandoned(folder))
            removed += (removed.empty() ? "" : ", ") + name;
    if (!removed.empty()) appLog().log(LogLevel::info, "history: removed what an interrupted write left: " + removed);
    const fs::path path = storePath();
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        // A fresh store may still have a pin state beside it (the history removed by hand): its
        // tombstones and clock are read, or the first save would write them over.
        loadPinStateLocked();
        return;
    }

    std::string failure;
    auto decoded = HistoryLine::readFile(path, &failure);
    if (!decoded) {
        // Writing now would replace history the store could not read, and the clean-ups would
        // take its blobs and recordings with it. Every change is then one that is not saved.
        refuseWrites(path.string() + " " + failure);
        appLog().log(LogLevel::error, "history: " + path.string() + " " + failure +
                                          "; the history is not written until it can be read");
        return;
    }

    int64_t legacy = 0;
    decoded->forEachFailed([&](std::string_view line) {
        if (isPreSchemaRow(line)) ++legacy;
    });
    if (legacy > 0) {
        legacyRowCount_ = legacy;
        appLog().log(LogLevel::error, "history: " + std::to_string(legacy) + " rows in " + path.string() +
                                          " predate the current schema; run `varnoli migrate-store` once to convert them");
        return;
    }

    // No line is of the older form: every line that is not a row is a damaged one.
    entries_ = std::move(decoded->rows);
    if (decoded->failedCount > 0 && !keepRejectedLines(decoded->failed, decoded->failedCount))
        refuseWrites("the damaged lines of " + path.string() + " could not be kept aside");
    decoded.reset();
    loadPinStateLocked();
    lastKnownPins_.clear();
    for (const StoredRow& stored : entries_)
        if (stored.row().pin && stored.row().pin->key) lastKnownPins_[*stored.row().pin->key] = fingerprint(stored.row());
    pruneLocked();
    entries_.shrink_to_fit();  // a long file trimmed to the maximum keeps no room for its rows
    // A store that loads exactly as it stands is not written again: only a row the load changed
    // (an old form, a row the retention rules took, a repaired pin), a damaged line set aside or a
    // link in the file's place makes the start-up rewrite. Comparing the rows with the file is
    // the store's first job, so that the rows serve as soon as they are read; every operation
    // waits for it on the queue.
    if (reconcilePinsLocked()) pinStateDirty_ = true;
    if (pinStateDirty_ || !S_ISREG(status.st_mode)) persistLocked();
    else queue_.async([this] {
        if (!storeUnchangedLocked()) persistLocked();
    });
}

void History::refuseWrites(std::string reason) {
    unreadableStore_ = true;
    unsaved_ = SaveFailure{0, std::move(reason)};
}

Unsaved History::saveFailure() {
    return onQueue([&] { return unsaved_; });
}

void History::observeSaveFailures(std::function<void(const SaveFailure&)> observer) {
    onQueue([&] {
        if (unsaved_) observer(*unsaved_);
        saveFailureObservers_.push_back(std::move(observer));
    });
}

// Encodes the rows and compares them with the file a line at a time, so that neither the whole
// encoding nor a second copy of the file is held. A file that holds the rows exactly serves the
// first write as one of its own would: its lines are copied, not encoded again.
bool History::storeUnchangedLocked() {
    size_t index = 0;
    std::vector<uint64_t> ends;
    ends.reserve(entries_.size());
    std::string line;
    int kept = -1;
    const bool same = StoreFiles::holdsExactly(storePath(), [&]() -> std::optional<std::string_view> {
        if (index == entries_.size()) return std::nullopt;
        line.clear();
        entries_[index++].appendLine(line);
        ends.push_back((ends.empty() ? 0 : ends.back()) + line.size());
        return std::string_view(line);
    }, &kept);
    if (!same) return false;
    storeBytes_ = ends.empty() ? 0 : size_t(ends.back());
    std::lock_guard guard(fileLock_);
    if (writtenVersion_ == 0) writtenRows_.remember(kept, entries_, std::move(ends));
    else ::close(kept);
    return true;
}

// Lines that do not decode (torn, not JSON, too deep, a damaged row) are set aside before the
// rewrite drops them; `lines` are those lines, each followed by a line feed.
bool History::keepRejectedLines(const std::string& lines, size_t lineCount) {
    fs::path path = storePath();
    path += ".rejected";
    std::string count = std::to_string(lineCount);
    try {
        // Lines kept earlier stay: the file only grows.
        std::string bytes;
        struct stat status{};
        if (::lstat(path.c_str(), &status) == 0) {
            auto kept = StoreFiles::read(path, HistoryLine::maxFileBytes);
            if (!kept) throw fs::filesystem_error("cannot read", path, std::error_code(EIO, std::generic_category()));
            bytes = std::move(*kept);
        }
        bytes += lines;
        PrivateFiles::write(bytes, path, PrivateFiles::WriteOptions::atomic);
    } catch (const std::exception& error) {
        appLog().log(LogLevel::error, "history: could not keep " + count + " damaged lines in " + path.string() +
                                          " (" + describe(error) + "); the history is not written");
        return false;
    }
    appLog().log(LogLevel::warn, "history: " + count + " lines could not be read and were kept in " + path.string());
    return true;
}

// ---- Writing ----

Unsaved History::persistLocked() {
    if (legacyRowCount_ > 0 || unreadableStore_) {
        if (appLog().debugEnabled()) {
            appLog().log(LogLevel::debug, legacyRowCount_ > 0
                                              ? "history: not writing, " + std::to_string(legacyRowCount_) +
                                                    " rows predate the schema"
                                              : std::string("history: not writing, the store could not be read"));
        }
        return unsaved_;
    }
    if (reconcilePinsLocked()) pinStateDirty_ = true;
    return afterWriteLocked(writeStoreLocked());
}

Unsaved History::afterWriteLocked(Unsaved failure) {
    if (!failure) {
        if (pinStateDirty_) failure = writePinStateLocked();
        cleanOrphanBlobs();
        cleanOrphanAudio();
        cleanOrphanScratchFiles();
    }
    if (unsaved_ && !failure) appLog().log(LogLevel::info, "history: saved again, with every change kept meanwhile");
    const bool stopsSaving = failure && !unsaved_;
    unsaved_ = std::move(failure);
    if (stopsSaving)
        for (const auto& observer : saveFailureObservers_) observer(*unsaved_);
    return unsaved_;
}

// On failure the rows stay as they are in memory; the file keeps its last complete state.
Unsaved History::writeStoreLocked() {
    const uint64_t version = ++version_;
    return writeStoreFile(entries_, version);
}

// Swapped in whole, and on the disk before it replaces the old store. A write of an older version
// that comes late (a copy's write overtaken by a change that waited for its own) leaves the newer
// file alone. The lines of rows already in the file written last are copied from it, not encoded.
Unsaved History::writeStoreFile(const std::vector<StoredRow>& rows, uint64_t version) {
    std::lock_guard guard(fileLock_);
    if (version < writtenVersion_) return std::nullopt;
    std::vector<uint64_t> ends;
    int kept = -1;
    auto failure = DurableFiles::replaceWith(
        storePath(), PrivateFiles::fileMode, [&](int fd) { return writtenRows_.write(fd, rows, ends); }, &kept);
    if (failure) {
        SaveFailure saved{failure->error.value(), failure->error.message()};
        appLog().log(LogLevel::error, "history.jsonl write failed: " + saved.reason +
                                          "; the rows stay in memory and the next write tries again");
        return saved;
    }
    writtenVersion_ = version;
    storeBytes_ = ends.empty() ? 0 : size_t(ends.back());
    writtenRows_.remember(kept, rows, std::move(ends));
    return std::nullopt;
}

// On the writer thread. The queue is held only to take the rows as they stand (the rows are
// shared, not copied: an edit meanwhile changes a copy of its row); encoding and the disk's flush
// run beside it. A store that is not written and a pin state to write go the usual way.
void History::writeQueuedRows() {
    std::vector<StoredRow> rows;
    uint64_t version = 0;
    queue_.sync([&] {
        writeQueued_ = false;
        if (legacyRowCount_ == 0 && !unreadableStore_ && reconcilePinsLocked()) pinStateDirty_ = true;
        if (legacyRowCount_ > 0 || unreadableStore_ || pinStateDirty_) {
            persistLocked();
            return;
        }
        rows = entries_;
        version = ++version_;
    });
    if (version == 0) return;
    Unsaved failure = writeStoreFile(rows, version);
    rows.clear();
    // A copy's reading, hashing and merging and the write's encoding leave freed memory that
    // malloc would keep for good, scattered among what stays in use. It goes back to the
    // system once the copies pause for a second: between back-to-back copies, the trim (a few
    // milliseconds) would hold up the next write.
    writer_.asyncAfter(std::chrono::seconds(1), [this, write = ++queuedWrites_] {
        if (write == queuedWrites_) ::malloc_trim(0);
    });
    queue_.async([this, version, failure = std::move(failure)]() mutable { finishQueuedWrite(version, std::move(failure)); });
}

// A later write's outcome stands over this one's. With rows queued for the next write, the
// clean-ups wait for it: the rows this write took may be fewer than those in memory.
void History::finishQueuedWrite(uint64_t version, Unsaved failure) {
    if (version != version_) return;
    if (!failure && writeQueued_) {
        if (unsaved_) appLog().log(LogLevel::info, "history: saved again, with every change kept meanwhile");
        unsaved_ = std::nullopt;
        return;
    }
    afterWriteLocked(std::move(failure));
}

void History::cleanOrphanBlobs() const {
    const fs::path blobs = blobsDir();
    removeUnkept(blobs, isOwnBlob, [&] {
        std::unordered_set<std::string> keep(heldBlobs_.begin(), heldBlobs_.end());
        for (const StoredRow& stored : entries_) {
            const ClipEntry& row = stored.row();
            if (row.kind == ContentID::kindImage) keep.insert(ContentID::shortId(row.cid));
            if (row.kind != ContentID::kindFile) continue;
            for (const std::string& path : row.filePaths())
                if (StoreFiles::isDirectlyIn(path, blobs)) keep.insert(StoreFiles::standardized(path).filename().string());
        }
        return keep;
    });
}

void History::cleanOrphanAudio() const {
    removeUnkept(audioDir(), isOwnRecording, [&] {
        std::unordered_set<std::string> keep;
        for (const StoredRow& stored : entries_)
            if (stored.row().audio) keep.insert(*stored.row().audio);
        return keep;
    });
}

// The rows are handed over only when there are scratch files to judge.
void History::cleanOrphanScratchFiles() const {
    if (options_.scratchDir.empty()) return;
    std::error_code error;
    if (fs::directory_iterator(options_.scratchDir, error) == fs::directory_iterator()) return;
    std::vector<ClipEntry> rows;
    rows.reserve(entries_.size());
    for (const StoredRow& stored : entries_) rows.push_back(stored.row());
    OpenInApp::cleanOrphanScratchFiles(rows, options_.scratchDir);
}

}  // namespace varnoli
