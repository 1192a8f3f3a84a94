// The status-menu rows of the dictations kept for the maker's dictation service: sending them
// again, discarding them after a confirmation, a new sign-in, and the status icon's warning while
// any wait or a sign-in is needed.
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Insertion/PasteLast.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Shell/StatusItemController.h"
#include "tebrin/Desktop/ui/Alerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace varnoli {
namespace {

int keptCount(DictationRetryQueue& queue) { return int(queue.items().size()); }

// A text tried again waits in the history: the flash says so, and how to type it (Paste last, by
// its key where it has one).
std::string resentToHistoryMessage() {
    std::optional<HotkeyManager::Spec> key = PasteLast::menuKey(Config::current().hotkeyPasteLast);
    if (!key) return L10n::localized("dictation.flash.resent.history.menu");
    return L10n::localized("dictation.flash.resent.history", {menuShortcutText(key->keyCode, key->modifiers)});
}

// What one resend counted, shared by the per-item and the finishing step.
struct ResendCounts {
    int sent = 0, copied = 0, nothingHeard = 0, stillKept = 0, failedForGood = 0;
};

}  // namespace

DictationRetryQueue& AppDelegate::retryQueue() {
    return services_.retryQueue ? *services_.retryQueue : DictationRetryQueue::shared();
}

BrindlexSession& AppDelegate::serverSession() {
    return services_.serverSession ? *services_.serverSession : BrindlexSession::shared();
}

void AppDelegate::startRetryMenuItems() {
    if (!services_.retryQueue) DictationRetryQueue::install(*services_.mainQueue);
    retryMenuItems_.pendingCount = [this] { return keptCount(retryQueue()); };
    retryMenuItems_.resendableCount = [this] { return retryQueue().resendableCount(); };
    retryMenuItems_.needsSignIn = [this] {
        BrindlexSession& session = serverSession();
        std::lock_guard guard(session.lock);
        // Signed in once, and the sign-in can no longer be renewed.
        return session.stored && !session.stored->refreshToken;
    };
    retryMenuItems_.onSendAgain = weakly([](AppDelegate& d) { d.resendRetryQueue(); });
    retryMenuItems_.onDiscardAll = weakly([](AppDelegate& d) { d.confirmDiscardRetryQueue(); });
    retryMenuItems_.onSignInAgain = [this] {
        appLog().log(LogLevel::info, "varnoli-server: sign-in requested from the status menu");
        serverSession().signIn();
    };
    // Both changes may happen on any thread; the rows and the icon follow on the main thread.
    auto onMain = [mainQueue = services_.mainQueue, refresh = weakly([](AppDelegate& d) { d.refreshServerAttention(); })] {
        mainQueue->post(refresh);
    };
    retryObservers_.push_back(retryQueue().didChange.observe(onMain));
    retryObservers_.push_back(serverSession().didChange.observe(onMain));
    refreshServerAttention();
}

void AppDelegate::resendRetryQueue() {
    if (resendingRetryQueue_) return;
    resendingRetryQueue_ = true;
    auto counts = std::make_shared<ResendCounts>();
    auto finished = [weak = std::weak_ptr<AppDelegate*>(self_), counts] {
        auto self = weak.lock();
        if (self && *self) (*self)->finishResend(counts->sent, counts->copied, counts->nothingHeard, counts->stillKept,
                                                 counts->failedForGood);
    };
    auto each = [weak = std::weak_ptr<AppDelegate*>(self_), counts, pasteboard = services_.pasteboard](
                    const DictationRetryQueue::ResendResult& result) {
        using Kind = DictationRetryQueue::ResendResult::Kind;
        switch (result.kind) {
        case Kind::sent: {
            ++counts->sent;
            auto self = weak.lock();
            const bool kept = self && *self && (*self)->dictation->controller().addResentTranscript(result.text);
            if (!kept && TextInserter::copy(result.text, *pasteboard)) ++counts->copied;
            break;
        }
        case Kind::nothingHeard: ++counts->nothingHeard; break;
        case Kind::stillKept: ++counts->stillKept; break;
        case Kind::failedPermanently: ++counts->failedForGood; break;
        case Kind::skipped: break;
        }
    };
    retryQueue().resendAll({}, each, finished);
}

// The worse news first: failed for good, then still kept, then sent, then nothing heard.
void AppDelegate::finishResend(int sent, int copied, int nothingHeard, int stillKept, int failedForGood) {
    resendingRetryQueue_ = false;
    appLog().log(LogLevel::info, "varnoli-server: resend finished — sent " + std::to_string(sent) + ", still kept " +
                                     std::to_string(stillKept) + ", nothing heard " + std::to_string(nothingHeard));
    StatusItemController& statusItem = statusItemController();
    if (failedForGood > 0) statusItem.flash(L10n::localized("dictation.flash.serverFailed"), 6);
    else if (stillKept > 0) statusItem.flash(L10n::localized("dictation.flash.resendFailed"), 6);
    else if (sent > 0)
        statusItem.flash(copied > 0 ? L10n::localized("dictation.flash.resent.clipboard") : resentToHistoryMessage(), 6,
                         HUDMessageTone::success);
    else if (nothingHeard > 0) statusItem.flash(L10n::localized("dictation.flash.noSpeech"), 4);
    refreshServerAttention();
}

void AppDelegate::confirmDiscardRetryQueue() {
    const int count = keptCount(retryQueue());
    if (count == 0) return;
    const QString title = QString::fromStdString(L10n::localizedCount("dictation.retry.discard.title", "dictation.retry.discard.title.one", count, {count}));
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::NoButton);
    alert.setInformativeText(QString::fromStdString(L10n::localized("dictation.retry.discard.body")));
    QPushButton* confirm = alert.addButton(QString::fromStdString(L10n::localized("dictation.retry.discard.confirm")),
                                           QMessageBox::DestructiveRole);
    alert.addButton(QString::fromStdString(L10n::localized("common.cancel")), QMessageBox::RejectRole);
    alert.setDefaultButton(confirm);
    const int answer = services_.runAlert ? services_.runAlert(alert) : Alerts::runInFront(alert);
    if (answer != QMessageBox::DestructiveRole) return;
    retryQueue().discardAll();
    refreshServerAttention();
}

void AppDelegate::refreshServerAttention() {
    retryMenuItems_.refreshMenuItems();
    const bool attention = retryMenuItems_.pendingCount() >= 1 || retryMenuItems_.needsSignIn();
    StatusItemController& statusItem = statusItemController();
    if (statusItem.persistentWarning == attention) return;
    statusItem.persistentWarning = attention;
    statusItem.updateImage();
}

}  // namespace varnoli
