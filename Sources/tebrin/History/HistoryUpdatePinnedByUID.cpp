/*
 * Edits a pinned row found by its uid instead of its index, and reports a clash with another row's
 * content instead of merging the two.
 */
#include "tebrin/History/History.h"

namespace varnoli {

History::PinnedEdit History::updatePinned(const std::string& uid, const std::optional<std::string>& text,
                                          const std::optional<std::string>& name, Unsaved* unsaved) {
    PinnedEdit edit = onQueue([&] {
        int own = -1;
        for (int position : pinnedLocked())
            if (rowAt(position).uid == uid) own = position;
        if (own < 0) return PinnedEdit::notFound;
        const ClipEntry& row = rowAt(own);
        if (text && row.kind != ContentID::kindText) return PinnedEdit::notText;

        // Checked before editPinnedLocked, which would erase the other row with this content.
        // Setting the text the row already has is no conflict.
        if (text && !text->empty() && row.text != *text) {
            const std::string cid = ContentID::text(*text);
            for (size_t i = 0; i < entries_.size(); ++i)
                if (int(i) != own && entries_[i].row().cid == cid) return PinnedEdit::conflict;
        }
        // editPinnedLocked takes none as clearing the name, so a name the caller left out is
        // replaced by the current one.
        const auto newName = name ? ClipEntry::normalizedDisplayName(name) : row.pin->displayName;
        const bool changed = editPinnedLocked(own, text, newName);
        if (unsaved) *unsaved = savedAfterLocked(changed);
        return changed ? PinnedEdit::updated : PinnedEdit::unchanged;
    });
    if (edit == PinnedEdit::updated) notifyChange();
    return edit;
}

}  // namespace varnoli
