#include "tebrin/Dictation/Brindlex/DictationRetryMenuItems.h"

#include "tebrin/Foundations/L10n.h"

#include <algorithm>

namespace varnoli {

int DictationRetryMenuItems::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at) {
    auto action = [](const char* id, const char* title, std::function<void()> run) {
        StatusMenuRow row;
        row.id = id;
        row.title = L10n::localized(title);
        row.action = std::move(run);
        return row;
    };
    StatusMenuRow pending;
    pending.id = pendingRowId;
    pending.kind = StatusMenuRow::Kind::label;
    pending.enabled = false;
    std::vector<StatusMenuRow> group{
        std::move(pending),
        action(sendAgainRowId, "dictation.retry.menu.sendAgain", [this] { if (onSendAgain) onSendAgain(); }),
        action(discardRowId, "dictation.retry.menu.discard", [this] { if (onDiscardAll) onDiscardAll(); }),
        action(signInRowId, "dictation.retry.menu.signIn", [this] { if (onSignInAgain) onSignInAgain(); })};
    const int count = int(group.size());
    rows.insert(rows.begin() + std::ptrdiff_t(std::min(at, rows.size())), std::make_move_iterator(group.begin()),
                std::make_move_iterator(group.end()));
    rows_ = &rows;
    refreshMenuItems();
    return count;
}

StatusMenuRow* DictationRetryMenuItems::row(const char* id) {
    if (!rows_) return nullptr;
    auto found = std::find_if(rows_->begin(), rows_->end(), [id](const StatusMenuRow& r) { return r.id == id; });
    return found == rows_->end() ? nullptr : &*found;
}

void DictationRetryMenuItems::refreshMenuItems() {
    const int pending = pendingCount();
    const bool signIn = needsSignIn();
    if (StatusMenuRow* r = row(pendingRowId)) {
        r->visible = pending > 0;
        r->title = L10n::localized("dictation.retry.menu.pending", {pending});
    }
    if (StatusMenuRow* r = row(sendAgainRowId)) {
        r->visible = pending > 0;
        r->enabled = resendableCount() > 0;
    }
    if (StatusMenuRow* r = row(discardRowId)) r->visible = pending > 0;
    if (StatusMenuRow* r = row(signInRowId)) r->visible = signIn;
}

}  // namespace varnoli
