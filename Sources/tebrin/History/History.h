#pragma once
#include "Platform/SerialQueue.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/Pins/PinImportPlanner.h"
#include "TebrinAPI/Pins/PinSyncTombstone.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/PinImportRequest.h"
#include "tebrin/History/PinSnapshotItem.h"
#include "tebrin/History/SaveFailure.h"
#include "tebrin/History/StoredRow.h"
#include "tebrin/History/WrittenRows.h"
#include "tebrin/Settings/SettingsEnums.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace varnoli {

class Clock;
struct PinSyncRecord;
namespace PinSyncMerge {
struct Result;
}

// The clipboard history store: the rows in one ordered list (oldest position first), written in
// full to history.jsonl after every change, with the pins' sync state in pin-state.json. Every
// public operation is one synchronous job on the store's serial queue; observers hear only of
// changes to the pinned rows, after the job, on the caller's thread. A write that fails keeps
// every change in memory, and the next write writes them all again; the operations that take an
// `Unsaved*` tell through it why their change is not on disk yet.
class History {
public:
    // The settings the retention rules and the listing read, at the moment a rule runs.
    struct Settings {
        HistoryTTL ttl = HistoryTTL::off;
        int64_t maxCount = 1000;
        HistorySortOrder sortOrder = HistorySortOrder::lastCopiedAt;
    };

    struct Options {
        std::filesystem::path dataFolder;  // history.jsonl, pin-state.json, "blobs" and "audio"
        std::filesystem::path scratchDir;  // the open-in-app scratch folder thinned after writes
        std::function<Settings()> settings;
        std::function<std::string()> owner;       // this machine's owner identifier
        std::function<bool()> pinSyncFolderSet;   // whether a pin-sync folder is configured
        Clock* clock = nullptr;                   // the system clock when none
    };

    // A pixel size as image decoding reports it.
    struct ImageSize {
        double width = 0;
        double height = 0;
    };
    // Stores an image's files for a short id in the blobs folder; its pixel size, or none.
    using Materialize =
        std::function<std::optional<ImageSize>(const std::vector<ContentID::Representation>&, const std::string&)>;
    // The representations of a synced image pin, or none when they cannot be read.
    using SyncedImages = std::function<std::optional<std::vector<ContentID::Representation>>(const PinSyncRecord&)>;

    struct PinSyncState {
        int64_t clock = 0;
        std::vector<PinSyncTombstone> tombstones;
    };

    // The store of the data folder, with the application's settings and machine identity.
    History();
    // Loads at once, on the creating thread, before the store is shared.
    explicit History(Options options);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Rows in an older schema found at load; while above 0 the store writes nothing.
    int64_t legacyRowCount() const { return legacyRowCount_; }

    void addObserver(std::function<void()> observer);

    // Writes the history again when an earlier write failed; why it still is not on disk, or none.
    Unsaved retrySave();
    // Why the history is not on disk now (a write failed, or the file found at start could not
    // be read and is not written over), or none.
    Unsaved saveFailure();
    // Called on the store's own thread each time the history stops being saved (the first write
    // that fails after one that succeeded), and at once when it is not saved already: whoever
    // runs the program tells the user, who otherwise learns of it only from the status menu.
    void observeSaveFailures(std::function<void(const SaveFailure&)> observer);

    // ---- Adding ----
    void add(const ClipEntry& row);
    // Adds the row without waiting for it to be written: who records copies goes on at once, also
    // while a long write runs, and one write then takes every row added meanwhile. The row is
    // listed as soon as it is merged; the file is written on a thread of its own, so neither
    // readers nor the next copies wait for the disk.
    void addWithoutWaiting(ClipEntry row);
    // A file of the blobs folder written before the row that names it is added (a large text's
    // file): the clean-ups leave it alone from `holdBlob` until `releaseBlob`, which takes effect
    // after every row added before it.
    void holdBlob(const std::string& name);
    void releaseBlob(const std::string& name);
    // Returns once every row added without waiting is on disk or its write has failed. Not from
    // the store's own queue.
    void waitForWrites();
    void add(const std::string& text);  // a text row of this machine, as a copy
    // Moves the recording into the "audio" folder, attaches it and adds the row; the stored
    // row's recording name.
    std::optional<std::string> add(const ClipEntry& row, const std::filesystem::path& recording,
                                   std::optional<double> seconds);
    bool replaceAudio(const std::string& name, const std::filesystem::path& newFile);
    std::filesystem::path audioDir() const;  // the folder of kept recordings
    std::optional<ClipEntry> imageEntry(const std::string& cid);
    void setOCRText(const std::string& text, const std::string& imageCID);
    void setImageDimensions(int64_t width, int64_t height, const std::string& imageCID);

    // ---- Retention, removal, listing ----
    int removeExpired();
    int countExpiring(HistoryTTL ttl, int64_t nowMs);
    int remove(const std::vector<ClipEntry>& rows, Unsaved* unsaved = nullptr);
    bool remove(const ClipEntry& row, Unsaved* unsaved = nullptr);
    void removeAll(bool includingPins, bool everywhere);
    std::vector<ClipEntry> recent();
    static std::vector<ClipEntry> sorted(std::vector<ClipEntry> rows, HistorySortOrder order);
    // What recent() lists, without copying: one list shared by every reader until the store
    // changes, of rows that never change (an edit changes a copy of the row).
    using Listing = std::vector<std::shared_ptr<const ClipEntry>>;
    std::shared_ptr<const Listing> snapshot();

    // ---- Pins; positions are places in the pinned list ----
    std::vector<ClipEntry> pinned();
    bool isPinned(const ClipEntry& row);
    bool togglePin(const ClipEntry& row);
    // Pins (at the end of the pin order) or unpins the row with this content id in one job;
    // nothing changes when it is in that state already. None when no such row is stored.
    std::optional<bool> setPinned(const std::string& cid, bool pinned, Unsaved* unsaved = nullptr);
    std::optional<int> addPinnedText(const std::string& text, const std::optional<std::string>& displayName,
                                     Unsaved* unsaved = nullptr);
    std::optional<ClipEntry> pinnedConflict(int at, const std::string& newText);
    bool updatePinned(int at, const std::optional<std::string>& text, const std::optional<std::string>& displayName);
    bool reorderPins(const std::vector<std::string>& uids, Unsaved* unsaved = nullptr);
    enum class PinnedEdit { updated, unchanged, notFound, notText, conflict };
    // Edits the favourite with this uid, looked up, checked and changed in one job so that the
    // edit lands on the favourite the uid names even while others reorder the list. A text (none
    // or empty keeps the text) is refused for a favourite that is not text, and when another row
    // already holds it; a name of none keeps the current name, an empty one removes it.
    PinnedEdit updatePinned(const std::string& uid, const std::optional<std::string>& text,
                            const std::optional<std::string>& name, Unsaved* unsaved = nullptr);
    // Exchanges the selected pins with the pins `offset` places away.
    void movePinsBy(const std::set<int>& indexes, int offset);
    // Moves the selected pins as a block to the target; the block's new first position.
    int movePinsTo(const std::set<int>& indexes, int target);
    void unpin(const std::set<int>& indexes);

    // ---- Pin snapshot, import and sync ----
    std::vector<PinSnapshotItem> pinSnapshot();
    std::vector<PinImportPlanner::Existing> importFacts();
    std::vector<std::string> importPins(const PinImportRequest& request, const Materialize& materialize,
                                        Unsaved* unsaved = nullptr);
    bool applySyncedPins(const PinSyncMerge::Result& result, const std::string& selfId,
                         const std::set<std::string>& published, const SyncedImages& images,
                         const Materialize& materialize);
    PinSyncState pinSyncState();

    // The full text of a row, also when it lives in a large-text file of the blobs folder.
    static std::optional<std::string> portableTextBody(const ClipEntry& row, const std::filesystem::path& blobsDir);
    static std::optional<std::string> portableTextBody(const ClipEntry& row);
    // cid U+0001 displayName U+0001 pos: what a pin's change is noticed by.
    static std::string fingerprint(const ClipEntry& row);

    // The queue's label.
    static constexpr const char* queueLabel = "jp.varnoli.app.history";

private:
    // Runs `work` as one synchronous job on the queue and hands back its result.
    template <class Work>
    auto onQueue(Work&& work) -> decltype(work()) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            queue_.sync(work);
        } else {
            std::optional<Result> result;
            queue_.sync([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }
    void notifyChange();
    const ClipEntry& rowAt(int position) const { return entries_[size_t(position)].row(); }
    ClipEntry& editAt(int position) { return entries_[size_t(position)].edit(); }
    int64_t nowMs() const;
    Settings settings() const;
    std::filesystem::path storePath() const;
    std::filesystem::path blobsDir() const;

    // Loading and writing (History.cpp)
    void load();
    // The file found could not be read: nothing is written over it, and every change reports why.
    void refuseWrites(std::string reason);
    bool keepRejectedLines(const std::string& lines, size_t lineCount);
    // Both write and hand back `unsaved_` as it now stands.
    Unsaved persistLocked();
    Unsaved writeStoreLocked();
    // What follows a write of the rows: the pin state, the clean-ups and `unsaved_`.
    Unsaved afterWriteLocked(Unsaved failure);
    // The rows added without waiting, written from a snapshot off the queue (writer thread).
    void writeQueuedRows();
    void finishQueuedWrite(uint64_t version, Unsaved failure);
    // Replaces history.jsonl with the encoded rows of `version` unless a later version is on disk.
    Unsaved writeStoreFile(const std::vector<StoredRow>& rows, uint64_t version);
    bool storeUnchangedLocked();
    // Why the history is not on disk at the end of a job. A job that wrote nothing writes again
    // when an earlier write failed, so that a caller repeating a change that was not saved
    // learns whether it now is.
    Unsaved savedAfterLocked(bool wrote);
    void cleanOrphanBlobs() const;
    void cleanOrphanAudio() const;
    void cleanOrphanScratchFiles() const;

    // Adding (HistoryAdd.cpp)
    ClipEntry textRow(const std::string& text) const;
    void addLocked(const ClipEntry& row);
    int findCID(const std::string& cid) const;
    int findImage(const std::string& cid) const;

    // Retention (HistoryRetention.cpp)
    void pruneLocked();
    int expireLocked(int64_t nowMs);
    bool trimLocked();
    bool capAudioLocked();
    int removeCIDsLocked(const std::set<std::string>& cids, bool& pinnedWent);

    // Pins (HistoryPins.cpp)
    static ClipEntry::Pin newPin(int64_t order, std::optional<std::string> displayName = std::nullopt,
                                 std::optional<std::string> key = std::nullopt);
    std::vector<int> pinnedLocked() const;
    int64_t nextPinOrderLocked() const;
    void applyPinOrderLocked(const std::vector<int>& positions);
    // Gives the favourite at store index `own` the text (when one is given and differs) and the name,
    // dropping other rows of the new text, and stores the result; false when nothing changed.
    bool editPinnedLocked(int own, const std::optional<std::string>& text, const std::optional<std::string>& name);

    // Pin state (HistoryPinState.cpp)
    bool reconcilePinsLocked();
    Unsaved writePinStateLocked();
    void loadPinStateLocked();
    void stamp(ClipEntry& row, const PinSyncRecord& record);

    // Import and sync (HistoryPinImport.cpp, HistoryPinSync.cpp)
    std::optional<ClipEntry> makeEntryLocked(const PortablePin& pin, const Materialize& materialize);
    std::optional<ClipEntry> imageRow(const std::vector<ContentID::Representation>& representations) const;
    std::optional<ClipEntry> syncedRowLocked(const PinSyncRecord& record, const SyncedImages& images,
                                             const Materialize& materialize);
    bool applySyncedRecordLocked(const PinSyncRecord& record, const std::string& selfId, const SyncedImages& images,
                                 const Materialize& materialize);

    Options options_;
    SerialQueue queue_{queueLabel};
    std::vector<StoredRow> entries_;
    std::vector<std::function<void()>> observers_;
    std::vector<std::function<void(const SaveFailure&)>> saveFailureObservers_;
    int64_t legacyRowCount_ = 0;
    // The file exists but could not be read or its damaged rows could not be kept aside: like
    // the legacy state, nothing is written over it.
    bool unreadableStore_ = false;
    int64_t pinClock_ = 0;
    std::map<std::string, PinSyncTombstone> pinTombstones_;
    std::map<std::string, int64_t> suppressedPins_;
    std::unordered_map<std::string, std::string> lastKnownPins_;
    // A pin state that changed and is not on disk yet, written at the next successful write.
    bool pinStateDirty_ = false;
    // A write of rows added without waiting is queued and has not begun.
    bool writeQueued_ = false;
    // Blob files written for rows not added yet.
    std::multiset<std::string> heldBlobs_;
    // The size of the last history.jsonl written, so the next write's buffer is made once.
    std::atomic<size_t> storeBytes_ = 0;
    // Each write of the rows takes the next version on the queue; the file is replaced only by a
    // newer one, whichever thread writes it. `fileLock_` is held while history.jsonl is replaced.
    uint64_t version_ = 0;
    std::mutex fileLock_;
    uint64_t writtenVersion_ = 0;  // under fileLock_
    WrittenRows writtenRows_;      // under fileLock_
    // Why the last write failed, while the files on disk are older than the rows in memory.
    Unsaved unsaved_;
    // The last listing and the rows it was sorted from, in store order; holding them makes every
    // later edit of a row change a copy, so the listing is current while the rows are the same.
    struct SnapshotCache {
        Listing from;
        HistorySortOrder order = HistorySortOrder::lastCopiedAt;
        bool hasEphemeral = false;
        std::shared_ptr<const Listing> sorted;
    };
    SnapshotCache snapshotCache_;
    uint64_t queuedWrites_ = 0;  // on the writer thread: the queued writes done so far
    // Writes the rows added without waiting. Declared last: it stops first, and its jobs reach
    // the queue.
    SerialQueue writer_{"jp.varnoli.app.history.write"};
};

}  // namespace varnoli
