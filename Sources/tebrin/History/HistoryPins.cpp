/*
 * Keeps the pinned rows of the store in an order the user controls. A pin's place is its `order`
 * number: pinnedLocked turns the numbers into a list of store positions, a method rearranges that
 * list, and applyPinOrderLocked writes it back as 0, 1, 2 and so on before persistLocked. Reading,
 * changing and persisting share one onQueue job, so positions cannot go stale in between;
 * notifyChange runs after the job. The `at`, `to` and `indexes` arguments count within the pin
 * list, not the store.
 */
#include "tebrin/History/History.h"

#include <algorithm>

namespace varnoli {

// A pin as the user's operations make it: no sync fields, which the next write fills in.
ClipEntry::Pin History::newPin(int64_t order, std::optional<std::string> displayName, std::optional<std::string> key) {
    ClipEntry::Pin pin;
    pin.order = order;
    pin.displayName = std::move(displayName);
    pin.key = std::move(key);
    return pin;
}

// Store positions of the pinned rows by pin order; equal orders keep store order.
std::vector<int> History::pinnedLocked() const {
    std::vector<int> positions;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row().pin) positions.push_back(int(i));
    std::stable_sort(positions.begin(), positions.end(),
                     [&](int a, int b) { return rowAt(a).pin->order < rowAt(b).pin->order; });
    return positions;
}

// One past the highest order in use, so a new pin lands last even if the numbers have gaps: orders
// 0, 1 and 4 give 5, and a store without pins gives 0.
int64_t History::nextPinOrderLocked() const {
    int64_t next = 0;
    for (const StoredRow& stored : entries_)
        if (stored.row().pin) next = std::max(next, stored.row().pin->order + 1);
    return next;
}

void History::applyPinOrderLocked(const std::vector<int>& positions) {
    for (size_t i = 0; i < positions.size(); ++i) {
        const ClipEntry& row = rowAt(positions[i]);
        // Positions {7, 2, 5} give row 7 order 0, row 2 order 1 and row 5 order 2. Rows that
        // already have their number are not passed to editAt and so stay untouched.
        if (row.pin && row.pin->order != int64_t(i)) editAt(positions[i]).pin->order = int64_t(i);
    }
}

std::vector<ClipEntry> History::pinned() {
    return onQueue([&] {
        std::vector<ClipEntry> rows;
        for (int position : pinnedLocked()) rows.push_back(rowAt(position));
        return rows;
    });
}

bool History::isPinned(const ClipEntry& row) {
    return onQueue([&] {
        // Matched by content identifier, so a caller's older copy of a row still finds the stored
        // one while the content is the same.
        return std::any_of(entries_.begin(), entries_.end(), [&](const StoredRow& stored) {
            return stored.row().cid == row.cid && stored.row().pin;
        });
    });
}

bool History::togglePin(const ClipEntry& row) {
    std::optional<bool> result = onQueue([&]() -> std::optional<bool> {
        int found = findCID(row.cid);
        // A row that is no longer stored ends as false without a notification, the same answer as
        // after unpinning.
        if (found < 0) return std::nullopt;
        ClipEntry& stored = editAt(found);
        if (stored.pin) stored.pin.reset();
        else stored.pin = newPin(nextPinOrderLocked());
        const bool pinnedNow = bool(stored.pin);
        // Unpinning the middle of three pins leaves orders 0 and 2; this closes the gap to 0 and
        // 1.
        applyPinOrderLocked(pinnedLocked());
        persistLocked();
        return pinnedNow;
    });
    if (!result) return false;
    notifyChange();
    return *result;
}

std::optional<int> History::addPinnedText(const std::string& text, const std::optional<std::string>& displayName,
                                          Unsaved* unsaved) {
    if (text.empty()) return std::nullopt;
    const auto name = ClipEntry::normalizedDisplayName(displayName);
    bool changed = false;
    auto position = onQueue([&]() -> std::optional<int> {
        int found = findCID(ContentID::text(text));
        // A text that is already pinned keeps its place and its index is returned. Only a name
        // that is present and different is written.
        if (found >= 0 && rowAt(found).pin) {
            auto pins = pinnedLocked();
            int at = int(std::find(pins.begin(), pins.end(), found) - pins.begin());
            if (name && name != rowAt(found).pin->displayName) {
                editAt(found).pin->displayName = name;
                persistLocked();
                changed = true;
            }
            if (unsaved) *unsaved = savedAfterLocked(changed);
            return at;
        }
        ClipEntry::Pin pin = newPin(nextPinOrderLocked(), name);
        // An unpinned row with this content gets the pin itself, so no second row for the same
        // text appears.
        if (found >= 0) {
            editAt(found).pin = pin;
        } else {
            ClipEntry row = textRow(text);
            row.pin = pin;
            entries_.emplace_back(std::move(row));
            // The row carries its pin before the trim runs, so the trim cannot take it. Store
            // positions may shift here, which is why the pins are listed again afterwards.
            trimLocked();
        }
        auto pins = pinnedLocked();
        applyPinOrderLocked(pins);
        persistLocked();
        if (unsaved) *unsaved = savedAfterLocked(true);
        changed = true;
        // The new pin has the highest order and is therefore last: after three existing pins it
        // gets order 3 and index 3.
        return int(pins.size()) - 1;
    });
    if (changed) notifyChange();
    return position;
}

// Finds, without changing anything, the first other row in store order, pinned or not, that
// already holds the new text. The index form of updatePinned would remove such a row.
std::optional<ClipEntry> History::pinnedConflict(int at, const std::string& newText) {
    if (newText.empty()) return std::nullopt;
    return onQueue([&]() -> std::optional<ClipEntry> {
        auto pins = pinnedLocked();
        if (at < 0 || at >= int(pins.size())) return std::nullopt;
        const int own = pins[size_t(at)];
        if (rowAt(own).text == newText) return std::nullopt;
        const std::string cid = ContentID::text(newText);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (int(i) != own && entries_[i].row().cid == cid) return entries_[i].row();
        return std::nullopt;
    });
}

bool History::updatePinned(int at, const std::optional<std::string>& text, const std::optional<std::string>& displayName) {
    bool changed = onQueue([&] {
        auto pins = pinnedLocked();
        if (at < 0 || at >= int(pins.size())) return false;
        return editPinnedLocked(pins[size_t(at)], text, ClipEntry::normalizedDisplayName(displayName));
    });
    if (changed) notifyChange();
    return changed;
}

// `own` is a store position and must belong to a pinned row, since its pin is read unchecked.
// `name` replaces the stored name outright, none clearing it, while a missing or empty `text`
// keeps the text. Returns false, with nothing written, if neither would change.
bool History::editPinnedLocked(int own, const std::optional<std::string>& text, const std::optional<std::string>& name) {
    ClipEntry row = rowAt(own);
    const bool textChanged = text && !text->empty() && row.text != *text;
    if (textChanged) {
        row.text = *text;
        row.cid = ContentID::text(*text);
    }
    if (!textChanged && name == row.pin->displayName) return false;
    row.pin->displayName = name;

    if (textChanged) {
        // Going from the back, an erase shifts only rows already visited, and `own` when it lies
        // behind the erased one. With own = 3 and duplicates at 5 and 1, erasing 5 leaves own at 3
        // and erasing 1 makes it 2.
        for (int i = int(entries_.size()) - 1; i >= 0; --i) {
            if (i == own || rowAt(i).cid != row.cid) continue;
            entries_.erase(entries_.begin() + i);
            if (i < own) --own;
        }
    }
    editAt(own) = std::move(row);
    // An erased duplicate may have been a pin too, which would leave a gap in the order.
    applyPinOrderLocked(pinnedLocked());
    persistLocked();
    return true;
}

bool History::reorderPins(const std::vector<std::string>& uids, Unsaved* unsaved) {
    bool accepted = onQueue([&] {
        auto pins = pinnedLocked();
        std::set<std::string> distinct(uids.begin(), uids.end());
        // The list must name each pin exactly once. For pins a and b, the list a, a fails here,
        // while a, x passes but finds only one position below and is refused there.
        if (uids.size() != pins.size() || distinct.size() != uids.size()) return false;
        std::map<std::string, int> positionByUid;
        for (int position : pins) positionByUid[rowAt(position).uid] = position;
        std::vector<int> order;
        for (const std::string& uid : uids)
            if (auto found = positionByUid.find(uid); found != positionByUid.end()) order.push_back(found->second);
        if (order.size() < uids.size()) return false;
        const bool changed = order != pins;
        if (changed) {
            applyPinOrderLocked(order);
            persistLocked();
        }
        if (unsaved) *unsaved = savedAfterLocked(changed);
        return true;
    });
    if (accepted) notifyChange();
    return accepted;
}

void History::movePinsBy(const std::set<int>& indexes, int by) {
    onQueue([&] {
        auto pins = pinnedLocked();
        const int count = int(pins.size());
        if (indexes.empty() || by == 0 || *indexes.begin() < 0 || *indexes.rbegin() >= count) return;
        // The set is sorted, so its ends decide whether the whole block fits; if not, nothing
        // moves. Swapping starts at the end that leads the move, so a moved pin is not picked up
        // twice: for A B C D, indexes {1, 2} and by = -1 give B A C D, then B C A D.
        if (by < 0) {
            if (*indexes.begin() + by < 0) return;
            for (int index : indexes) std::swap(pins[size_t(index)], pins[size_t(index + by)]);
        } else {
            if (*indexes.rbegin() + by >= count) return;
            for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
                std::swap(pins[size_t(*it)], pins[size_t(*it + by)]);
        }
        applyPinOrderLocked(pins);
        persistLocked();
    });
    notifyChange();
}

int History::movePinsTo(const std::set<int>& indexes, int to) {
    int target = onQueue([&] {
        auto pins = pinnedLocked();
        const int count = int(pins.size());
        std::vector<int> block;
        for (int index : indexes)
            if (index >= 0 && index < count) block.push_back(pins[size_t(index)]);
        if (block.empty()) return 0;
        // `to` is a gap in the list as it was before the move, so each pin taken out ahead of it
        // lowers it by one. For A B C D E, indexes {1, 2} and to = 4, the target falls to 2 in A D
        // E, giving A D B C E. Erasing from the back keeps the smaller indexes valid.
        int target = to;
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
            if (*it < 0 || *it >= count) continue;
            pins.erase(pins.begin() + *it);
            if (*it < target) --target;
        }
        target = std::clamp(target, 0, int(pins.size()));
        pins.insert(pins.begin() + target, block.begin(), block.end());
        applyPinOrderLocked(pins);
        persistLocked();
        return target;
    });
    notifyChange();
    return target;
}

void History::unpin(const std::set<int>& indexes) {
    onQueue([&] {
        auto pins = pinnedLocked();
        // Clearing a pin moves no row in the store, so the positions hold for the whole loop and
        // one renumbering afterwards is enough.
        for (int index : indexes)
            if (index >= 0 && index < int(pins.size())) editAt(pins[size_t(index)]).pin.reset();
        applyPinOrderLocked(pinnedLocked());
        persistLocked();
    });
    notifyChange();
}

}  // namespace varnoli
