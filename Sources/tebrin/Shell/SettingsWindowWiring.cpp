/*
 * Builds the settings window controller and fills its hooks, so that a change made in the window
 * reaches the delegate's parts: the status item, hotkey, popup, dictation, sticky notes and pin
 * sync. Calls run from the window through the captured delegate pointer, and the parts are looked
 * up when a hook runs. One path runs the other way: pin sync reports its status back into the
 * window through a weak handle.
 */
#include "tebrin/Shell/SettingsWindowWiring.h"

#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "Platform/SpeechRecognizer.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"
#include "tebrin/Dictation/Assembly/DictationApp.h"
#include "tebrin/Dictation/Setup/SetupFacts.h"
#include "tebrin/Shell/StatusItemController.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/AppDelegate.h"

#include <QDateTime>

namespace varnoli {

std::unique_ptr<SettingsWindowFacade> makeSettingsWindow(AppDelegate& delegate) {
    auto window = std::make_unique<SettingsWindowController>(delegate.history());
    // The controller lives on the heap, so this reference stays good while the owning pointer is
    // handed to the caller.
    SettingsWindowController& controller = *window;
    // The delegate outlives the window it owns, so the hooks hold it by reference.
    AppDelegate* d = &delegate;
    controller.frontmost = &delegate.frontmost();
    controller.pasteboard = &delegate.pasteboard();
    controller.onShowStatusIconChanged = [d](bool shown) { d->statusItemController().setVisible(shown); };
    controller.onHistoryPausedChanged = [d] { d->refreshPauseRows(); };
    // The configuration is read again first, so whatever the check takes from Config dates from
    // after the reload.
    controller.onCheckForUpdates = [d] {
        Config::reload();
        d->checkForUpdates();
    };
    controller.onRelayConfigChanged = [d] { d->relay->applyConfig(); };
    controller.onOpenPopup = [d] { d->showHistory(); };
    controller.onRelaunch = [d] { d->relaunch(); };
    controller.onHotKeyChanged = [d] {
        d->hotKey().registerHotKey();
        d->refreshKeyClashNotice(Config::current());
    };
    // The new opacity passed in is ignored; the popup is told to apply the setting itself. With no
    // popup controller there is nothing to update.
    controller.onBackgroundOpacityChanged = [d](double) {
        if (PopupController* popup = d->popupController()) popup->applyBackgroundOpacity();
    };
    controller.onResetPopupFrame = [d] {
        if (PopupController* popup = d->popupController()) popup->resetSavedFrame();
    };
    controller.onDictationConfigChanged = [d] { d->applyDictationConfigChange(); };
    controller.onDictationSaveFailed = [d] {
        d->statusItemController().flash(L10n::localized("dictation.flash.settingsNotSaved"), 6);
    };
    controller.onOpenSetupAssistant = [d] { d->openSetupAssistant(); };
    controller.setupGrants = [d] { return d->setupGrants(); };
    // Asked afresh on each call, because readback can be absent; the caller then gets null and has
    // to check for it.
    controller.readbackSpeaker = [d] { return d->dictation->readback ? &d->dictation->readback->speaker() : nullptr; };
    controller.dictationSurroundings.mainQueue = &d->mainQueue();
    controller.dictationSurroundings.microphones = [d](const std::string& keeping) {
        return d->dictation->microphones(keeping);
    };
    controller.microphoneName = [d] { return d->dictation->microphoneName(); };
    // Asked once, on a recogniser that is destroyed at the end of this statement, so the window
    // keeps the answer from when it was wired.
    controller.dictationSurroundings.platformRecogniser = makeSystemSpeechRecognizer()->isAvailable();
    controller.dictationSurroundings.serverSignedIn = serverAccountSignedIn;
    controller.onRecordingChanged = [d](bool recording) { d->handleShortcutRecordingChanged(recording); };
    controller.stickyTrashCount = [d] { return d->dictation->stickyNotes ? int(d->dictation->stickyNotes->notes.trash().size()) : 0; };
    controller.onRestoreStickyTrash = [d] {
        if (d->dictation->stickyNotes) d->dictation->stickyNotes->reopenAllClosedStickyNotes();
    };
    // The trash is emptied before the menu rows are refreshed. The refresh takes the time in
    // seconds with a fraction: 2500 milliseconds would become 2.5.
    controller.onEmptyStickyTrash = [d] {
        if (!d->dictation->stickyNotes) return;
        d->dictation->stickyNotes->notes.emptyTrash();
        d->dictation->stickyNotes->refreshMenuItems(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
    };
    // Without sticky notes the caller still gets a Subscription, a default one tied to no board.
    controller.observeStickyBoard = [d](std::function<void()> observer) {
        return d->dictation->stickyNotes ? d->dictation->stickyNotes->boardDidChange.observe(std::move(observer)) : Subscription();
    };
    controller.hotKeyFailure = d->hotKey().registrationFailure;
    // A folder joins the sync there; no folder means leaving it.
    controller.onPinSyncFolderChosen = [d](const std::optional<std::filesystem::path>& folder) {
        if (folder) d->pinSync().join(*folder);
        else d->pinSync().leave();
    };
    // Pin sync keeps this callback, possibly for longer than the window lives, so it holds the
    // controller weakly and drops a status once the lock fails. Wiring another window replaces the
    // callback.
    d->pinSync().onStatus = [weak = controller.weakSelf()](const std::string& status) {
        auto self = weak.lock();
        if (!self) return;
        (*self)->pinSyncStatus = status;
        (*self)->refreshPinSyncCard();
    };
    return window;
}

}  // namespace varnoli
