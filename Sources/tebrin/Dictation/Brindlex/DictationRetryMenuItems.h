#pragma once
#include "tebrin/Desktop/StatusMenuModel.h"

#include <functional>
#include <vector>

namespace varnoli {

// The status-menu rows of the dictations kept for the maker's service: how many wait, send them
// again, discard them, and sign in again when the sign-in ran out. All hidden while nothing waits
// and no sign-in is needed.
class DictationRetryMenuItems {
public:
    static constexpr const char* pendingRowId = "dictation.retry.pending";
    static constexpr const char* sendAgainRowId = "dictation.retry.sendAgain";
    static constexpr const char* discardRowId = "dictation.retry.discard";
    static constexpr const char* signInRowId = "dictation.retry.signIn";

    std::function<int()> pendingCount = [] { return 0; };
    std::function<int()> resendableCount = [] { return 0; };
    std::function<bool()> needsSignIn = [] { return false; };
    std::function<void()> onSendAgain, onDiscardAll, onSignInAgain;

    // Inserts the rows at the index of the menu's rows and refreshes them; the number inserted.
    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at);
    void refreshMenuItems();

private:
    StatusMenuRow* row(const char* id);
    std::vector<StatusMenuRow>* rows_ = nullptr;
};

}  // namespace varnoli
