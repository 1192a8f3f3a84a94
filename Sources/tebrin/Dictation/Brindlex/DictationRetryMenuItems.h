#pragma once
#include "tebrin/Desktop/StatusMenuModel.h"

#include <functional>
#include <vector>

namespace varnoli {

// The status-menu rows of the dictations kept for the maker's service: a count row whose submenu
// sends them again or discards them, and a sign-in row while the account needs a new sign-in. It
// knows nothing of the queue or the account: the application delegate gives it the counts and
// the actions.
class DictationRetryMenuItems {
public:
    static constexpr const char* countRowId = "dictation.retry.count";
    static constexpr const char* sendAgainRowId = "dictation.retry.sendAgain";
    static constexpr const char* discardRowId = "dictation.retry.discard";
    static constexpr const char* signInRowId = "dictation.retry.signInAgain";

    std::function<int()> pendingCount = [] { return 0; };
    std::function<int()> resendableCount = [] { return 0; };
    std::function<bool()> needsSignIn = [] { return false; };
    std::function<void()> onSendAgain, onDiscardAll, onSignInAgain;

    // Inserts the count row and the sign-in row at the index and refreshes them; returns 2.
    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at);
    // Titles, visibility and enabled state from the counts; nothing before the rows are built.
    void refreshMenuItems();

    void sendAgain() { if (onSendAgain) onSendAgain(); }
    void discardAll() { if (onDiscardAll) onDiscardAll(); }
    void signInAgain() { if (onSignInAgain) onSignInAgain(); }

private:
    StatusMenuRow* row(const char* id);
    std::vector<StatusMenuRow>* rows_ = nullptr;
};

}  // namespace varnoli
