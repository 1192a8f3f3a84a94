/*
 * Builds the two menu rows for kept dictations and keeps their titles, visibility and enabled
 * state in step with the counts. Building stores a pointer to the caller's row vector, which must
 * therefore outlive later refreshes.
 */
#include "tebrin/Dictation/Brindlex/DictationRetryMenuItems.h"

#include "tebrin/Foundations/L10n.h"

#include <algorithm>

namespace varnoli {
namespace {

StatusMenuRow actionRow(const char* id, const char* titleKey, std::function<void()> run) {
    StatusMenuRow row;
    row.id = id;
    row.title = L10n::localized(titleKey);
    row.action = std::move(run);
    return row;
}

}  // namespace

int DictationRetryMenuItems::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at) {
    StatusMenuRow count;
    count.id = countRowId;
    count.kind = StatusMenuRow::Kind::submenu;
    count.symbol = "exclamationmark.icloud";
    count.submenu = {actionRow(sendAgainRowId, "dictation.retry.menu.sendAgain", [this] { sendAgain(); }),
                     actionRow(discardRowId, "dictation.retry.menu.discard", [this] { discardAll(); })};
    // An index past the end is clamped: 9 with four rows puts the count row at 4 and the sign-in
    // row at 5.
    const size_t index = std::min(at, rows.size());
    rows.insert(rows.begin() + std::ptrdiff_t(index), std::move(count));
    StatusMenuRow signIn = actionRow(signInRowId, "dictation.retry.menu.signInAgain", [this] { signInAgain(); });
    signIn.symbol = "person.crop.circle.badge.exclamationmark";
    rows.insert(rows.begin() + std::ptrdiff_t(index) + 1, std::move(signIn));
    rows_ = &rows;
    refreshMenuItems();
    return 2;
}

// Searched by id each time, one submenu deep, because inserting rows can move the others in
// memory.
StatusMenuRow* DictationRetryMenuItems::row(const char* id) {
    if (!rows_) return nullptr;
    for (StatusMenuRow& top : *rows_) {
        if (top.id == id) return &top;
        for (StatusMenuRow& inner : top.submenu)
            if (inner.id == id) return &inner;
    }
    return nullptr;
}

void DictationRetryMenuItems::refreshMenuItems() {
    if (!rows_) return;
    const int pending = pendingCount();
    if (StatusMenuRow* r = row(countRowId)) {
        r->visible = pending > 0;
        r->title = L10n::localizedCount("dictation.retry.menu.count", "dictation.retry.menu.count.one", pending, {pending});
    }
    // Items refused for good count as pending but cannot be sent, so this can be disabled while
    // the count row shows.
    if (StatusMenuRow* r = row(sendAgainRowId)) r->enabled = pending >= 1 && resendableCount() > 0;
    if (StatusMenuRow* r = row(signInRowId)) r->visible = needsSignIn();
}

}  // namespace varnoli
