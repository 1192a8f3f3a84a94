/*
 * Finds rows by id, inserts row groups ahead of fixed end rows and decides which rows show. Both
 * inserts run through the builder form, which finds the end row, lets the builder change the rows
 * and then judges the separators again. Pointers and indices from the lookups refer to the shared
 * row vector, so they hold only until rows are next inserted or removed.
 */
#include "tebrin/Desktop/StatusMenuModel.h"

namespace varnoli {

StatusMenuRow* StatusMenuModel::row(const std::string& id) {
    auto index = indexOf(id);
    return index ? &rows[*index] : nullptr;
}

const StatusMenuRow* StatusMenuModel::row(const std::string& id) const {
    auto index = indexOf(id);
    return index ? &rows[*index] : nullptr;
}

std::optional<size_t> StatusMenuModel::indexOf(const std::string& id) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return i;
    return std::nullopt;
}

const char* StatusMenuModel::slotEndId(Slot slot) {
    switch (slot) {
    case Slot::main: return "separator.main";
    case Slot::sticky: return "separator.sticky";
    case Slot::situational: return "shortcutUnavailable";
    case Slot::maintenance: return "checkForUpdates";
    }
    return "";
}

std::optional<size_t> StatusMenuModel::insert(Slot slot, std::vector<StatusMenuRow> group) {
    return insert(slot, [&group](std::vector<StatusMenuRow>& into, size_t at) {
        into.insert(into.begin() + std::ptrdiff_t(at), std::make_move_iterator(group.begin()),
                    std::make_move_iterator(group.end()));
    });
}

std::optional<size_t> StatusMenuModel::insert(Slot slot, const Builder& build) {
    auto end = indexOf(slotEndId(slot));
    if (!end) return std::nullopt;
    build(rows, *end);
    collapseSeparators();
    // The rows went in at this index and pushed the end row down, so it now names the first new
    // row.
    return end;
}

void StatusMenuModel::setOptionHeld(bool held) {
    for (auto& r : rows)
        if (r.optionOnly) r.visible = held;
}

void StatusMenuModel::collapseSeparators() {
    bool contentSinceSeparator = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& r = rows[i];
        // A block separator hidden by an earlier pass is judged again: its blocks may have filled.
        if (!r.visible && !r.blockSeparator) continue;
        if (!r.isSeparator()) {
            contentSinceSeparator = true;
            continue;
        }
        if (!r.blockSeparator) {
            contentSinceSeparator = false;
            continue;
        }
        bool contentBelow = false;
        // Hidden rows are looked past, while a visible separator ends the block. For action,
        // separator, hidden row, separator, action, the first separator finds nothing below it and
        // hides.
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (!rows[j].visible) continue;
            if (rows[j].isSeparator()) break;
            contentBelow = true;
            break;
        }
        if (!contentBelow) {
            r.visible = false;
            // The flag stays set, so in that example the second separator still counts the action
            // above and shows.
            continue;
        }
        r.visible = contentSinceSeparator;
        contentSinceSeparator = false;
    }
}

}  // namespace varnoli
