// The application delegate's dictation hotkeys: which copy owns the keyboard, the owner's
// callbacks, the first registration and key-monitor start, settings changes and our own
// interface having the keyboard. What the callbacks ask of the dictation service goes to the
// DictationHost.
#include "Platform/FrontmostApplication.h"
#include "Platform/MainQueue.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationSettings.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Shell/AppInstance.h"

#include <QGuiApplication>
#include <QObject>
#include <QWindow>

namespace varnoli {
namespace {

DictationHotkeys::Phase phaseOf(const std::string& phase) {
    if (phase == "recording") return DictationHotkeys::Phase::recording;
    if (phase == "processing") return DictationHotkeys::Phase::processing;
    return DictationHotkeys::Phase::idle;
}

void debug(const std::string& message) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, message);
}

}  // namespace

void AppDelegate::startDictationHotkeys() {
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    const std::vector<RunningCopy> others = services_.copiesSharingTheKeyboard();
    hotkeys.ownsGlobalInput = others.empty();
    if (!others.empty()) {
        const std::string copies = AppInstance::describe(others);
        appLog().log(LogLevel::error,
                     "another copy of this app is already running (" + copies +
                         ") — this one will not register dictation hotkeys and will not install the keyboard tap. "
                         "Quit the other copy and relaunch this one. Two copies share one keyboard: the older one goes "
                         "on hearing ⌃⌃, goes on swallowing ⏎ and ⎋, and goes on typing transcripts into whatever "
                         "window is in front — including the System Settings pane you may be granting this one "
                         "permission in.");
        debug("[hotkeys] another copy of this app holds the keyboard: " + copies);
    }
    hotkeys.legacyFastTrigger = "ctrl+alt+shift+d";
    installDictationHotkeyCallbacks(hotkeys);

    // Our own interface: the status menu open or a window of ours with the keyboard.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        focusWatch_ = std::make_unique<QObject>();
        QObject::connect(app, &QGuiApplication::focusWindowChanged, focusWatch_.get(),
                         weakly([](AppDelegate& d) { d.updateOwnInterface(); }));
    }
    updateOwnInterface();

    hotkeys.onRegistered = [weak = std::weak_ptr<AppDelegate*>(self_)](const Config& config) {
        if (auto self = weak.lock(); self && *self) (*self)->refreshKeyClashNotice(config);
    };
    const Config config = dictationSettings_->config();
    hotkeys.registerHotkeys(config);
    hotkeys.applyKeyMonitorSetting(config, false, false);
    hotkeys.keyMonitor().stickyCopyEnabled = stickyNotes->noteCount() > 0;
    hotkeys.keyMonitor().refreshArmed();
    hotkeys.applyKeyMonitorSetting(config, false, false);
    debug("hotkeys: " + hotkeys.summary());
}

void AppDelegate::installDictationHotkeyCallbacks(DictationHotkeys& hotkeys) {
    auto weak = std::weak_ptr<AppDelegate*>(self_);
    auto delegate = [weak]() -> AppDelegate* {
        auto self = weak.lock();
        return self ? *self : nullptr;
    };
    hotkeys.phase = [delegate] {
        AppDelegate* d = delegate();
        return d ? phaseOf(d->dictation->phase()) : DictationHotkeys::Phase::idle;
    };
    hotkeys.processingStage = [delegate]() -> std::optional<std::string> {
        AppDelegate* d = delegate();
        return d ? d->dictation->processingStage() : std::nullopt;
    };
    hotkeys.stickyNoteCount = [delegate] {
        AppDelegate* d = delegate();
        return d ? d->stickyNotes->noteCount() : 0;
    };
    hotkeys.pressStyle = [delegate](RecordSlot slot) {
        AppDelegate* d = delegate();
        return d ? RecordSlots::press(slot, d->dictationSettings_->config()) : RecordPress::toggle;
    };
    hotkeys.slotMode = [delegate](RecordSlot slot) {
        AppDelegate* d = delegate();
        return RecordSlots::mode(slot, d ? d->dictationSettings_->config() : Config());
    };
    hotkeys.onLatched = weakly([](AppDelegate& d) { d.dictation->becameHandsFree(); });
    hotkeys.onRetarget = [delegate](DictationMode mode) {
        if (AppDelegate* d = delegate()) d->dictation->retarget(mode);
    };
    hotkeys.onMode = [delegate](DictationMode mode, bool handsFree) {
        if (AppDelegate* d = delegate()) d->voiceKey(mode, handsFree);
    };
    hotkeys.onStopAndProcess = weakly([](AppDelegate& d) {
        std::string outcome = d.dictation->stopAndTranscribe();
        debug("hotkeys: ⏎ / push-to-talk release -> " + outcome);
    });
    hotkeys.onHoldPendingBegan = weakly([](AppDelegate& d) { d.dictation->prewarmRecorder(); });
    hotkeys.onHoldPendingCancelled = weakly([](AppDelegate& d) { d.dictation->cancelRecorderPrewarm(); });
    hotkeys.onCancel = weakly([](AppDelegate& d) {
        debug("hotkeys: cancel -> " + d.dictation->perform(DictationHost::ControlAction::cancel));
    });
    hotkeys.commandIsAvailable = [](const HotkeyCommand&) { return true; };
    hotkeys.onCommand = [weak, mainQueue = services_.mainQueue](const HotkeyCommand& command) {
        // After the key event that caused it has been handled.
        mainQueue->post([weak, label = command.label] {
            auto self = weak.lock();
            if (self && *self) (*self)->runDictationCommand(label);
        });
    };
    hotkeys.onCopyKey = [delegate] {
        AppDelegate* d = delegate();
        return d && d->stickyNotes->copyNoteUnderPointer();
    };
    hotkeys.onDeactivated = [] { debug("hotkeys: the event tap was switched off — ⌃⌃ and ⏎/⎋ are no longer heard"); };
    hotkeys.onSecureInputBlocked = [delegate](const SecureInputOwner& owner) {
        AppDelegate* d = delegate();
        if (d && d->dictation->phase() == "idle")
            d->dictation->showWarning(SecureInputGate::userMessage(owner.name), 4);
    };
    hotkeys.onFlash = [delegate](const std::string& message, double seconds) {
        debug("hotkeys: " + message);
        if (AppDelegate* d = delegate()) d->statusItemController().flash(message, seconds);
    };
    hotkeys.frontmostDescription = [frontmost = services_.frontmost] {
        auto app = frontmost->current();
        if (!app) return std::string("? (no bundle id)");
        return app->name.value_or("?") + " (" + app->identifier.value_or("no bundle id") + ")";
    };
}

// A voice key fired: the dictation controller toggles in its mode.
void AppDelegate::voiceKey(DictationMode mode, bool handsFree) {
    const std::string outcome = dictation->toggle(mode, handsFree);
    appLog().log(LogLevel::info, "dictation hotkey " + std::string(rawValue(mode)) + " -> " + outcome);
    if (outcome == "recorderFailed") statusItemController().flash(L10n::localized("dictation.flash.micError"), 4);
    if (outcome == "microphonePending")
        statusItemController().flash(L10n::localized("dictation.permissions.microphoneMissing"), 4);
}

void AppDelegate::runDictationCommand(const std::string& label) {
    if (label == "sticky_note") {
        stickyNotes->requestNoteForNextDictation();
        appLog().log(LogLevel::info, "sticky hotkey: armed next dictation");
    } else if (label == "paste_last") {
        pasteLastDictation();
    } else if (label == "open_dictionary") {
        popup->closeForOtherWindow();
        settingsWindow->show("dictionary", false);
    } else {
        dictation->runCommand(label);
    }
}

void AppDelegate::applyDictationConfigChange() {
    DictationSettings::Applied applied = dictationSettings_->reload();
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    if (applied.change.triggersChanged || applied.change.actionTriggersChanged) hotkeys.registerHotkeys(applied.config);
    const bool keysChanged = applied.change.listeningKeysChanged || applied.change.triggersChanged;
    hotkeys.applyKeyMonitorSetting(applied.config, keysChanged, keysChanged);
    applyControlServerSetting();
}

void AppDelegate::updateOwnInterface() {
    bool keyWindow = false;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        keyWindow = app->focusWindow() != nullptr;
    const bool own = menuIsOpen_ || keyWindow;
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    hotkeys.ownUIActive = own;
    hotkeys.keyMonitor().ownUIActive = own;
    hotkeys.keyMonitor().refreshArmed();
}

}  // namespace varnoli
