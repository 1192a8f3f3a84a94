/*
 * Decides which rows the store keeps and in what order they are listed. Removal works on entries_,
 * stored oldest first: by age and by count, both sparing pinned rows, while surplus recordings are
 * only detached from their rows. The expire, trim and cap helpers change memory alone;
 * removeExpired, for one, persists in the same onQueue job. Listings go through sortedRows, on
 * copies of the rows in recent and on shared pointers kept between calls in snapshot.
 */
#include "tebrin/History/History.h"

#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <numeric>

namespace varnoli {

namespace {

constexpr size_t recordingCap = 500;

// The lifetime of unpinned rows in milliseconds; none for `off`.
std::optional<int64_t> lifetime(HistoryTTL ttl) {
    if (ttl == HistoryTTL::off) return std::nullopt;
    return days(ttl) * 86'400'000;
}

// A row without a positive time does not expire, and one exactly at the cutoff stays. With now =
// 1,000,000,000 and a lifetime of 604,800,000 ms the cutoff is 395,200,000, so a row stamped
// 395,199,999 goes.
bool expires(const ClipEntry& row, int64_t cutoff) { return !row.pin && row.tsms > 0 && row.tsms < cutoff; }

bool fileExists(const std::string& path) {
    // With an error code given, a failed check counts as a missing file instead of throwing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Ephemeral rows are listed only while one of their files is still there.
bool listable(const ClipEntry& row) {
    if (!row.ephemeral.value_or(false)) return true;
    auto paths = row.filePaths();
    // An ephemeral row without any paths is not listed either, since any_of over nothing is false.
    return std::any_of(paths.begin(), paths.end(), fileExists);
}

// The rows in the listing's order; `rowOf` reads the row of an element. Stored order is oldest first.
template <class Element, class RowOf>
std::vector<Element> sortedRows(std::vector<Element> rows, HistorySortOrder order, RowOf rowOf) {
    if (order == HistorySortOrder::lastCopiedAt) {
        std::reverse(rows.begin(), rows.end());
        return rows;
    }
    // Positions are sorted instead of the elements, so the comparisons read rows that stay put and
    // each element is moved once at the end. The position also breaks ties: of two equal rows the
    // one stored later comes first.
    std::vector<size_t> positions(rows.size());
    std::iota(positions.begin(), positions.end(), size_t(0));
    auto firstCopy = [&](size_t i) { return rowOf(rows[i]).firstTsms.value_or(rowOf(rows[i]).tsms); };
    auto count = [&](size_t i) { return rowOf(rows[i]).copyCount.value_or(1); };
    if (order == HistorySortOrder::firstCopiedAt) {
        std::sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
            if (firstCopy(a) != firstCopy(b)) return firstCopy(a) > firstCopy(b);
            return a > b;
        });
    } else {
        // A row without a count ranks as copied once. Counts 3, none, 3 with times 10, 50, 20 list
        // as the third row, the first, then the second, since time matters only between equal
        // counts.
        std::sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
            if (count(a) != count(b)) return count(a) > count(b);
            if (rowOf(rows[a]).tsms != rowOf(rows[b]).tsms) return rowOf(rows[a]).tsms > rowOf(rows[b]).tsms;
            return a > b;
        });
    }
    std::vector<Element> result;
    result.reserve(rows.size());
    for (size_t i : positions) result.push_back(std::move(rows[i]));
    return result;
}

}  // namespace

// The order matters: expired rows go first so that they don't use up the count limit, and the
// recording cap then looks only at rows that remain. None of the three steps persists, so that is
// left to the caller.
void History::pruneLocked() {
    expireLocked(nowMs());
    trimLocked();
    capAudioLocked();
    // A long file loaded or a lowered limit leaves room for rows the store no longer keeps.
    if (entries_.capacity() > 2 * entries_.size() + 64) entries_.shrink_to_fit();
}

int History::expireLocked(int64_t now) {
    auto life = lifetime(settings().ttl);
    if (!life) return 0;
    const int64_t cutoff = now - *life;
    return int(std::erase_if(entries_, [&](const StoredRow& stored) { return expires(stored.row(), cutoff); }));
}

// The oldest unpinned rows go until the count fits; pinned rows stay where they are.
bool History::trimLocked() {
    const int64_t maxCount = settings().maxCount;
    if (int64_t(entries_.size()) <= maxCount) return false;
    int64_t excess = int64_t(entries_.size()) - maxCount;
    // The counter is captured by reference and spent from the oldest row on. Pinned rows count
    // towards the total but are not removed, so with a limit of 5 and 10 rows, 8 of them pinned,
    // the two unpinned rows go and 8 remain.
    std::erase_if(entries_, [&](const StoredRow& stored) {
        if (excess == 0 || stored.row().pin) return false;
        --excess;
        return true;
    });
    return true;
}

// Only the newest recordings stay attached; the files of the others go with the next write.
bool History::capAudioLocked() {
    std::vector<size_t> withAudio;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row().audio) withAudio.push_back(i);
    if (withAudio.size() <= recordingCap) return false;
    // Sorted by time because store position need not follow it; on equal times the row stored
    // earlier loses its recording first. With 503 recordings the first three positions are
    // stripped. Pinned rows are not exempt here, and the rows themselves stay.
    std::stable_sort(withAudio.begin(), withAudio.end(),
                     [&](size_t a, size_t b) { return entries_[a].row().tsms < entries_[b].row().tsms; });
    for (size_t i = 0; i < withAudio.size() - recordingCap; ++i) {
        ClipEntry& row = entries_[withAudio[i]].edit();
        row.audio.reset();
        row.audioSeconds.reset();
    }
    return true;
}

int History::removeExpired() {
    if (settings().ttl == HistoryTTL::off) return 0;
    int removed = onQueue([&] {
        int count = expireLocked(nowMs());
        if (count > 0) persistLocked();
        return count;
    });
    if (removed > 0 && appLog().debugEnabled())
        appLog().log(LogLevel::debug, "history: TTL removed " + std::to_string(removed) + " entries");
    return removed;
}

// Counts what a lifetime would remove without removing it. It shares its test with expireLocked,
// so both agree for the same lifetime and `now`.
int History::countExpiring(HistoryTTL ttl, int64_t now) {
    auto life = lifetime(ttl);
    if (!life) return 0;
    return onQueue([&] {
        const int64_t cutoff = now - *life;
        return int(std::count_if(entries_.begin(), entries_.end(),
                                 [&](const StoredRow& stored) { return expires(stored.row(), cutoff); }));
    });
}

int History::removeCIDsLocked(const std::set<std::string>& cids, bool& pinnedWent) {
    // Asked before the erase, since afterwards the rows that would tell are gone. Only a lost pin
    // calls for renumbering, and remove uses the same flag to decide whether to notify.
    pinnedWent = std::any_of(entries_.begin(), entries_.end(), [&](const StoredRow& stored) {
        return stored.row().pin && cids.contains(stored.row().cid);
    });
    // Every row with a listed identifier goes, so the result can exceed the number of identifiers.
    int removed = int(std::erase_if(entries_, [&](const StoredRow& stored) { return cids.contains(stored.row().cid); }));
    if (removed == 0) return 0;
    if (pinnedWent) applyPinOrderLocked(pinnedLocked());
    persistLocked();
    return removed;
}

int History::remove(const std::vector<ClipEntry>& rows, Unsaved* unsaved) {
    if (rows.empty()) return 0;
    std::set<std::string> cids;
    for (const ClipEntry& row : rows) cids.insert(row.cid);
    bool pinnedWent = false;
    int removed = onQueue([&] {
        int count = removeCIDsLocked(cids, pinnedWent);
        if (unsaved) *unsaved = savedAfterLocked(count > 0);
        return count;
    });
    if (removed > 0 && pinnedWent) notifyChange();
    return removed;
}

bool History::remove(const ClipEntry& row, Unsaved* unsaved) { return remove(std::vector<ClipEntry>{row}, unsaved) > 0; }

void History::removeAll(bool includingPins, bool everywhere) {
    bool pinnedWent = onQueue([&] {
        if (includingPins && !everywhere) {
            // Gone from this machine only: the pins' disappearance must not delete them elsewhere.
            for (const StoredRow& stored : entries_) {
                const ClipEntry& row = stored.row();
                if (!row.pin || !row.pin->key) continue;
                int64_t& suppressed = suppressedPins_[*row.pin->key];
                // The highest revision wins, so an earlier suppression is not lowered: 4 stored
                // and a pin at 7 give 7, while a pin without a revision counts as 0 and leaves 4.
                // This has to happen before the rows are cleared below.
                suppressed = std::max(suppressed, row.pin->rev.value_or(0));
                // The write that follows stamps nothing, yet the suppression must outlive a restart.
                pinStateDirty_ = true;
            }
        }
        // With the pins kept, `everywhere` plays no part, and no notification follows because no
        // pin went.
        if (!includingPins) {
            if (std::erase_if(entries_, [](const StoredRow& stored) { return !stored.row().pin; }) > 0) persistLocked();
            return false;
        }
        if (entries_.empty()) return false;
        bool anyPinned = std::any_of(entries_.begin(), entries_.end(),
                                     [](const StoredRow& stored) { return bool(stored.row().pin); });
        entries_.clear();
        persistLocked();
        return anyPinned;
    });
    if (pinnedWent) notifyChange();
}

std::vector<ClipEntry> History::recent() {
    HistorySortOrder order = HistorySortOrder::lastCopiedAt;
    std::vector<ClipEntry> rows = onQueue([&] {
        // Read in the same job as the rows, so the order and the rows belong to one state of the
        // store.
        order = settings().sortOrder;
        std::vector<ClipEntry> listed;
        listed.reserve(entries_.size());
        for (const StoredRow& stored : entries_)
            if (listable(stored.row())) listed.push_back(stored.row());
        return listed;
    });
    return sorted(std::move(rows), order);  // sorted off the queue
}

std::shared_ptr<const History::Listing> History::snapshot() {
    return onQueue([&]() -> std::shared_ptr<const Listing> {
        SnapshotCache& cache = snapshotCache_;
        const HistorySortOrder order = settings().sortOrder;
        // Rows are compared by address, which relies on an edit giving a row a new object while
        // the cache still shares the old one. As the cache keeps its rows alive, a new row cannot
        // turn up at an old address.
        auto sameRow = [](const StoredRow& stored, const std::shared_ptr<const ClipEntry>& row) {
            return &stored.row() == row.get();
        };
        // The sizes are compared before std::equal, which would otherwise read past the end of a
        // shorter cache.
        if (!cache.sorted || cache.order != order || cache.from.size() != entries_.size() ||
            !std::equal(entries_.begin(), entries_.end(), cache.from.begin(), sameRow)) {
            cache.from.clear();
            cache.from.reserve(entries_.size());
            cache.hasEphemeral = false;
            for (const StoredRow& stored : entries_) {
                cache.from.push_back(stored.shared());
                cache.hasEphemeral = cache.hasEphemeral || stored.row().ephemeral.value_or(false);
            }
            cache.order = order;
            // sortedRows gets a copy of the pointers, so `from` stays in store order for the next
            // comparison.
            cache.sorted = std::make_shared<const Listing>(sortedRows(cache.from, order, [](const auto& row) -> const ClipEntry& { return *row; }));
        }
        // Without ephemeral rows callers share one listing, and nothing is copied until a row, the
        // row count or the sort order changes.
        if (!cache.hasEphemeral) return cache.sorted;
        // Whether an ephemeral row's files are still there is asked anew at every listing.
        auto listed = std::make_shared<Listing>();
        listed->reserve(cache.sorted->size());
        for (const auto& row : *cache.sorted)
            if (listable(*row)) listed->push_back(row);
        return listed;
    });
}

std::vector<ClipEntry> History::sorted(std::vector<ClipEntry> rows, HistorySortOrder order) {
    return sortedRows(std::move(rows), order, [](const ClipEntry& row) -> const ClipEntry& { return row; });
}

}  // namespace varnoli
