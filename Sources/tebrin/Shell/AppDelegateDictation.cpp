// The application delegate's dictation side: the controller's callbacks and the status-menu rows
// of a dictation; the dictation hotkeys (which copy owns the keyboard, the owner's callbacks, the
// first registration and key-monitor start), settings changes and our own interface having the
// keyboard.
#include "Platform/Clock.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/MainQueue.h"
#include "Platform/ModifierState.h"
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"
#include "tebrin/Dictation/Audio/ui/DictationAudioExport.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "Platform/KeyEvents.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Service/DictationOutcomeDisplay.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Dictation/Setup/SetupFacts.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Dictation/Service/DictationSettings.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/SetupAssistant/ui/OnboardingPractice.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Shell/AppInstance.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>

namespace varnoli {
namespace {

DictationHotkeys::Phase phaseOf(const DictationStateMachine::Phase& phase) {
    switch (phase.kind) {
    case DictationStateMachine::Phase::Kind::recording: return DictationHotkeys::Phase::recording;
    case DictationStateMachine::Phase::Kind::processing: return DictationHotkeys::Phase::processing;
    case DictationStateMachine::Phase::Kind::idle: return DictationHotkeys::Phase::idle;
    }
    return DictationHotkeys::Phase::idle;
}

std::string endingLabel(const RecognitionRoutingDecision::Ending& ending) {
    switch (ending.kind) {
    case RecognitionRoutingDecision::Ending::Kind::failed: return "failed";
    case RecognitionRoutingDecision::Ending::Kind::keptForRetry: return "keptForRetry";
    case RecognitionRoutingDecision::Ending::Kind::nothingTranscribed: return "nothingTranscribed";
    case RecognitionRoutingDecision::Ending::Kind::cancelled: return "cancelled";
    }
    return "failed";
}

void debug(const std::string& message) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, message);
}

}  // namespace

// The dictation controller's callbacks that reach the rest of the program (its transcripts are
// the dictation's own to deliver) and the dictation rows of the status menu.
void AppDelegate::startDictationBlocks(StatusItemController& statusItem) {
    dictationSettings_->reload();
    DictationController& controller = dictation->controller();
    controller.onEnding = [weak = std::weak_ptr<AppDelegate*>(self_)](const RecognitionRoutingDecision::Ending& ending) {
        if (auto self = weak.lock(); self && *self) (*self)->dictationEnded(ending);
    };
    controller.onOverlayFrameChanged = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        if (auto self = weak.lock(); self && *self) (*self)->settingsWindow->overlayFrameDidChange();
    };
    // Each batch of microphone levels of a recording reaches the key practice's meter.
    dictation->service().onLevels = [weak = std::weak_ptr<AppDelegate*>(self_)](const std::vector<float>& levels) {
        if (auto self = weak.lock(); self && *self) (*self)->setupKeyCheck.levelsMeasured(levels);
    };
    controller.onRefused = [weak = std::weak_ptr<AppDelegate*>(self_)](const ControlOutcome& outcome) {
        // Only a start refused because the last one is still processing says anything.
        if (outcome.kind != ControlOutcome::Kind::busyProcessing) return;
        auto self = weak.lock();
        if (!self || !*self) return;
        debug("dictation: refused — " + outcome.label());
        (*self)->statusItemController().flash(L10n::localized("dictation.status.stillProcessing"), 4);
    };

    // The text before the caret of the application in front, read as each recording starts, for
    // the rules of its run that look at what the field already holds.
    dictation->service().beginScreenContext =
        [weak = std::weak_ptr<AppDelegate*>(self_)](const Config& config) -> std::shared_ptr<ScreenContext::Pending> {
        auto self = weak.lock();
        if (!self || !*self) return nullptr;
        AppDelegate& d = **self;
        const std::optional<FrontApplication> front = d.services_.frontmost->current();
        const bool own = front && isOwnApplication(*front);
        // Our own windows are never read (the accessibility bus would ask this very thread), nor
        // what the correction watch leaves alone. This desktop has no secure keyboard entry.
        ScreenContext::Moment moment{
            d.accessibility(), *d.services_.clock, front ? front->pid : std::nullopt,
            front ? front->identifier : std::nullopt,
            [&d, &config, own](const std::optional<std::string>& identifier) -> std::optional<std::string> {
                if (own) return "own window";
                return d.dictation->learning->correctionSkipReason(identifier, config);
            },
            {}};
        return ScreenContext::begin(config, moment);
    };

    // The kept recordings of dictation rows play and export from the history popup's row menu.
    if (PopupController* rows = popupController()) {
        std::weak_ptr<AppDelegate*> weak = self_;
        rows->rowServices.toggleRecording = [weak](const std::filesystem::path& file, const std::string& name) {
            auto self = weak.lock();
            return self && *self && (*self)->dictation->audioPlayer().toggle(file, name);
        };
        rows->rowServices.playingRecording = [weak]() -> std::optional<std::string> {
            auto self = weak.lock();
            return self && *self ? (*self)->dictation->audioPlayer().playingName() : std::nullopt;
        };
        rows->rowServices.exportRecording = [](const ClipEntry& row) { DictationAudioExport::run(row); };
    }

    // Every change of phase reaches the key monitor, which takes ⏎ and ⎋ from the application in
    // front only while a dictation records or processes, and the cancel row.
    controller.onPhaseChanged = weakly([](AppDelegate& d) { d.dictationPhaseChanged(); });
    controller.onAwaitingServerChanged = [phaseChanged = weakly([](AppDelegate& d) { d.dictationPhaseChanged(); })](bool) {
        phaseChanged();
    };

    // The microphone submenu: the sound server's sources, the one the settings pin checked.
    statusItem.selectedMicrophone = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        auto self = weak.lock();
        return self && *self ? (*self)->dictationSettings_->config().inputDeviceUID : Config::current().inputDeviceUID;
    };
    statusItem.microphones = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        std::vector<StatusItemController::Microphone> listed;
        auto self = weak.lock();
        if (!self || !*self) return listed;
        AppDelegate& d = **self;
        for (const auto& device : d.dictation->microphones(d.dictationSettings_->config().inputDeviceUID))
            listed.push_back({device.uid, device.name});
        return listed;
    };
    statusItem.onChooseMicrophone = [weak = std::weak_ptr<AppDelegate*>(self_)](const std::string& uid) {
        auto self = weak.lock();
        if (!self || !*self) return;
        Config fresh = Config::reload();
        fresh.inputDeviceUID = uid;
        if (fresh.save()) (*self)->applyDictationConfigChange();
        else (*self)->statusItemController().flash(L10n::localized("dictation.flash.settingsNotSaved"), 6);
    };

    cancelItem_.phase = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        auto self = weak.lock();
        return self && *self ? (*self)->dictation->controller().phase() : DictationStateMachine::Phase{};
    };
    cancelItem_.onCancel = weakly([](AppDelegate& d) {
        debug("dictation: the menu's Cancel row — " + d.cancelDictation().label());
    });
    // This desktop asks no permission for the microphone; typing needs only the key events it posts.
    permissions_ = std::make_unique<DictationPermissions>(
        true, DictationPermissions::Probes{[] { return true; },
                                           [weak = std::weak_ptr<AppDelegate*>(self_)] {
                                               auto self = weak.lock();
                                               return self && *self && (*self)->canPostKeys();
                                           }});
    permissions_->refresh();
    statusItem.insert(StatusItemController::Slot::situational,
                      [this](std::vector<StatusMenuRow>& rows, size_t at) { cancelItem_.buildMenuItems(rows, at); });
    startRetryMenuItems();
    statusItem.insert(StatusItemController::Slot::situational,
                      [this](std::vector<StatusMenuRow>& rows, size_t at) { retryMenuItems_.buildMenuItems(rows, at); });
    statusItem.insert(StatusItemController::Slot::situational,
                      [this](std::vector<StatusMenuRow>& rows, size_t at) { permissions_->buildMenuItems(rows, at); });
    dictation->readback = std::make_unique<ReadbackController>(*services_.mainQueue);
    dictation->readback->onFlash = [this](const std::string& message) {
        dictation->hud->showMessage(message, DictationDelivery::HUDTone::warning, 4);
    };
    statusItem.insert(StatusItemController::Slot::situational,
                      [this](std::vector<StatusMenuRow>& rows, size_t at) { dictation->readback->buildMenuItems(rows, at); });
    startStickyNotes(statusItem);
    // The application in front now; those activated later are asked as they come (watchActivations).
    if (Config::current().voiceEditOnSelection)
        if (auto front = services_.frontmost->current(); front && front->pid && !isOwnApplication(*front))
            dictation->enableChromiumAccessibility(*front->pid);
}

// Just before the status menu opens; the rows read the settings as they are now, also when another
// process changed them.
void AppDelegate::refreshStatusMenu() {
    const Config config = Config::reload();
    StatusItemController& statusItem = statusItemController();
    cancelItem_.refreshMenuItems();
    if (dictation->readback) dictation->readback->refreshMenuItems();
    if (dictation->stickyNotes) dictation->stickyNotes->refreshMenuItems(double(QDateTime::currentMSecsSinceEpoch()) / 1000);
    refreshServerAttention();
    // The troubleshooting rows only for who opens the menu with Alt (or Shift) held.
    const bool optionHeld = MaintenanceMenuItems::shownWith(keyboard().heldModifiers());
    for (const StatusMenuRow& row : maintenanceItems_.menuItems()) statusItem.setRowVisible(row.id, optionHeld);
    permissions_->refresh();
    if (StatusMenuRow* row = statusItem.menu().row(DictationPermissions::rowId)) {
        const std::vector<std::string> warnings = permissions_->warnings();
        std::string title;
        for (const std::string& line : warnings)
            title += (title.empty() ? "" : L10n::localized("dictation.common.listSeparator")) + line;
        if (!warnings.empty()) row->title = title;
        statusItem.setRowVisible(row->id, !warnings.empty());
    }
    refreshPasteLastShortcut();
    refreshPauseRows();
    // The blocked row speaks of the API being off: once it is on again the row has nothing to say.
    if (config.apiEnabled) statusItem.setRowVisible("aiBlocked", false);
    applyDictationConfigChange();
}

void AppDelegate::dictationPhaseChanged() {
    cancelItem_.refreshMenuItems();
    const bool recording = dictation->controller().phase().kind == DictationStateMachine::Phase::Kind::recording;
    // How a recording began, for the key practice.
    setupKeyCheck.recordingChanged(recording);
    if (setupAssistantWindow) setupAssistantWindow->dictationPhaseChanged(recording);
    // A new recording ends the watch on the last dictation's field.
    if (recording) dictation->learning->recordingStarted();
    if (!dictationHotkeys_) return;
    // Whether a window of ours has the keyboard decides whether the keys are taken: asked anew as
    // a dictation starts and ends, whatever the toolkit last said.
    updateOwnInterface();
    dictationHotkeys_->syncRecordingState();
}

// A dictation that ended without text to insert: a pending voice edit and a keep-on-screen request
// are spent, and the user is told why.
void AppDelegate::dictationEnded(const RecognitionRoutingDecision::Ending& ending) {
    const std::string label = endingLabel(ending);
    if (dictation->voiceEdit->pending()) {
        dictation->voiceEdit->disarm();
        appLog().log(LogLevel::info, "voice edit: the instruction ended as " + label + ", nothing edited");
    }
    if (dictation->stickyNotes && dictation->stickyNotes->takeNoteRequest()) debug("sticky-notes: the 「次を画面に残す」 flag was spent by " + label);
    if (setupAssistantWindow) setupAssistantWindow->dictationEnded(label);
    // The practice pages judge a try by the ending itself (its flash tells a missing model apart).
    if (setupAssistantWindow && setupAssistantWindow->practice()) setupAssistantWindow->practice()->dictationEnded(ending);
    const DictationOutcomeDisplay::Flash flash = DictationOutcomeDisplay::flash(ending);
    debug("dictation: ended as " + label + " — " + flash.message);
    statusItemController().flash(flash.message, flash.seconds);
    if (ending.kind == RecognitionRoutingDecision::Ending::Kind::failed &&
        ending.payload == L10n::localized("dictation.flash.whisperModelMissing")) {
        dictation->service().previewExists = true;
        dictation->hud->showMessage(ending.payload, DictationDelivery::HUDTone::warning, 6);
    }
}

// The board of sticky notes, restored as it was left, and its rows in the status menu. The key
// monitor listens for Ctrl+C over a note only while one is open.
void AppDelegate::startStickyNotes(StatusItemController& statusItem) {
    dictation->stickyNotes = std::make_unique<StickyNoteController>(*services_.pasteboard);
    dictation->stickyNotes->onFlash = [this](const std::string& message, double seconds) { statusItemController().flash(message, seconds); };
    dictation->stickyNotes->onCountChanged = [this] {
        if (!dictationHotkeys_) return;
        dictationHotkeys_->keyMonitor().stickyCopyEnabled = dictation->stickyNotes->noteCount() > 0;
        dictationHotkeys_->keyMonitor().refreshArmed();
    };
    dictation->stickyNotes->accessibilityGranted = [this] { return permissions_ && permissions_->accessibility; };
    dictation->stickyNotes->refreshAccessibility = [this] {
        if (permissions_) permissions_->refreshAccessibility();
    };
    dictation->stickyNotes->frontmostIsSelf = [this] { return TextInserter::frontmostIsSelf(*services_.frontmost); };
    dictation->stickyNotes->probe = [this] {
        return FocusProbe::probe({accessibility(), services_.clock ? *services_.clock : systemClock(), nullptr, nullptr});
    };
    dictation->stickyNotes->copyToClipboard = [this](const std::string& text) { return TextInserter::copy(text, *services_.pasteboard); };
    dictation->stickyNotes->selfTarget = &dictation->selfTarget();
    dictation->stickyNotes->applyConfig(dictationSettings_->config());
    dictation->stickyNotes->notes.restoreAtLaunch();
    statusItem.insert(StatusItemController::Slot::sticky,
                      [this](std::vector<StatusMenuRow>& rows, size_t at) { dictation->stickyNotes->buildMenuItems(rows, at); });
}

ControlOutcome AppDelegate::cancelDictation() { return dictation->perform(ControlAction::cancel()); }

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
                         "on hearing " + triggerLabel("control:toggle") + ", goes on swallowing " + KeyNames::key(36) +
                         " and " + KeyNames::key(53) + ", and goes on typing transcripts into whatever "
                         "window is in front.");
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
    hotkeys.keyMonitor().stickyCopyEnabled = dictation->stickyNotes && dictation->stickyNotes->noteCount() > 0;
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
        return d ? phaseOf(d->dictation->controller().phase()) : DictationHotkeys::Phase::idle;
    };
    hotkeys.processingStage = [delegate]() -> std::optional<std::string> {
        AppDelegate* d = delegate();
        return d ? d->dictation->processingStage() : std::nullopt;
    };
    hotkeys.stickyNoteCount = [delegate] {
        AppDelegate* d = delegate();
        return d && d->dictation->stickyNotes ? d->dictation->stickyNotes->noteCount() : 0;
    };
    hotkeys.pressStyle = [delegate](RecordSlot slot) {
        AppDelegate* d = delegate();
        return d ? RecordSlots::press(slot, d->dictationSettings_->config()) : RecordPress::toggle;
    };
    hotkeys.slotMode = [delegate](RecordSlot slot) {
        AppDelegate* d = delegate();
        return RecordSlots::mode(slot, d ? d->dictationSettings_->config() : Config());
    };
    hotkeys.onLatched = weakly([](AppDelegate& d) {
        d.dictation->service().becameHandsFree();
        d.setupKeyCheck.turnedHandsFree();
    });
    hotkeys.onRetarget = [delegate](DictationMode mode) {
        if (AppDelegate* d = delegate()) d->dictation->service().retarget(mode);
    };
    hotkeys.onMode = [delegate](DictationMode mode, bool handsFree) {
        if (AppDelegate* d = delegate()) d->voiceKey(mode, handsFree);
    };
    hotkeys.onStopAndProcess = weakly([](AppDelegate& d) {
        const ControlOutcome outcome = d.dictation->service().stopAndTranscribe(RecordingStopReason::manual);
        debug("hotkeys: " + KeyNames::key(36) + " / push-to-talk release -> " + outcome.label());
    });
    hotkeys.onHoldPendingBegan = weakly([](AppDelegate& d) { d.dictation->service().prewarmRecorder(); });
    hotkeys.onHoldPendingCancelled = weakly([](AppDelegate& d) { d.dictation->controller().cancelRecorderPrewarm(); });
    hotkeys.onCancel = weakly([](AppDelegate& d) { d.cancelDictation(); });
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
        return d && d->dictation->stickyNotes && d->dictation->stickyNotes->copyNoteUnderPointer();
    };
    hotkeys.onDeactivated = [] {
        debug("hotkeys: the event tap was switched off — " + triggerLabel("control:toggle") + " and " +
              KeyNames::key(36) + "/" + KeyNames::key(53) + " are no longer heard");
    };
    hotkeys.onSecureInputBlocked = [delegate](const SecureInputOwner& owner) {
        AppDelegate* d = delegate();
        if (!d || d->dictation->service().state != DictationService::State::idle) return;
        d->dictation->service().previewExists = true;
        d->dictation->hud->showMessage(SecureInputGate::userMessage(owner.name), DictationDelivery::HUDTone::warning, 4);
    };
    hotkeys.onFlash = [delegate](const std::string& message, double seconds) {
        debug("hotkeys: " + message);
        if (AppDelegate* d = delegate()) d->statusItemController().flash(message, seconds);
    };
    hotkeys.frontmostDescription = [frontmost = services_.frontmost] {
        auto app = frontmost->current();
        if (!app) return std::string("? (no application id)");
        return app->name.value_or("?") + " (" + app->identifier.value_or("no application id") + ")";
    };
}

// The microphone's failure names what the user can fix: the sound server, or the microphone.
std::string_view AppDelegate::microphoneFailureKey(ControlOutcome::RecorderCause cause) {
    switch (cause) {
    case ControlOutcome::RecorderCause::noSoundServer: return "dictation.flash.micError.noSoundServer";
    case ControlOutcome::RecorderCause::noMicrophone: return "dictation.flash.micError.noMicrophone";
    case ControlOutcome::RecorderCause::other: break;
    }
    return "dictation.flash.micError";
}

// A voice key fired: it ends a voice edit's spoken instruction, starts a voice edit on selected
// text, or toggles a dictation in its mode.
void AppDelegate::voiceKey(DictationMode mode, bool handsFree) {
    setupKeyCheck.keyDelivered(mode, handsFree);
    DictationService& service = dictation->service();
    if (dictation->voiceEdit->pending() && service.state == DictationService::State::recording) {
        const ControlOutcome outcome = service.stopAndTranscribe(RecordingStopReason::manual);
        appLog().log(LogLevel::info, "voice edit: instruction finished by a dictation key -> " + outcome.label());
        return;
    }
    if (dictation->voiceEdit->beginIfSelected()) return;
    // The key practice dictates fast, whatever the key.
    const DictationMode toggled = setupKeyCheck.practiceMode(mode);
    const ControlOutcome outcome = dictation->controller().toggle(toggled, handsFree);
    appLog().log(LogLevel::info, "dictation hotkey " + std::string(rawValue(mode)) + " -> " + outcome.label());
    if (outcome.kind == ControlOutcome::Kind::recorderFailed)
        statusItemController().flash(L10n::localized(microphoneFailureKey(outcome.recorderCause)), failureFlashSeconds);
    if (outcome.kind == ControlOutcome::Kind::microphonePending)
        statusItemController().flash(L10n::localized("dictation.permissions.microphoneMissing"), 4);
}

void AppDelegate::runDictationCommand(const std::string& label) {
    if (label == "sticky_note") {
        if (dictation->stickyNotes) dictation->stickyNotes->requestNoteForNextDictation();
        appLog().log(LogLevel::info, "sticky hotkey: armed next dictation");
    } else if (label == "paste_last") {
        pasteLastDictation();
    } else if (label == "edit_selection") {
        dictation->voiceEdit->toggle();
    } else if (label == "open_dictionary") {
        openDictionary();
    } else if (label == "add_word") {
        beginRegistering(DictionaryAction::addWord);
    } else {
        stand_in_detail::notInThisBuild("dictation command " + label);
    }
}

void AppDelegate::applyDictationConfigChange() {
    // A shortcut recorder listens: its stop registers everything from the settings then in force.
    if (recordingCount_ > 0) return;
    DictationSettings::Applied applied = dictationSettings_->reload();
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    if (applied.change.triggersChanged || applied.change.actionTriggersChanged) hotkeys.registerHotkeys(applied.config);
    const bool keysChanged = applied.change.listeningKeysChanged || applied.change.triggersChanged;
    hotkeys.applyKeyMonitorSetting(applied.config, keysChanged, keysChanged);
    dictation->service().reconcileActiveRecording(applied.previous, applied.config);
    if (dictation->readback && !applied.config.readback) dictation->readback->stopReading();
    if (dictation->stickyNotes) dictation->stickyNotes->applyConfig(applied.config);
    applyControlServerSetting();
    applyMenuBarIconStyle(applied.config);
    if (resolveRecognitionBackend(applied.previous) != resolveRecognitionBackend(applied.config)) {
        warmUpSpeechRecognizer(applied.config);
        if (resolveRecognitionBackend(applied.config) == "apple")
            debug("dictation: recognition backend changed — warming the speech model up");
    }
}

// The status item is drawn again only when the style changed.
void AppDelegate::applyMenuBarIconStyle(const Config& config) {
    StatusItemController& statusItem = statusItemController();
    const std::string style = Config::normalizeMenuBarIconStyle(config.menuBarIconStyle);
    if (statusItem.iconStyle == style) return;
    statusItem.iconStyle = style;
    statusItem.updateImage();
}

void AppDelegate::warmUpSpeechRecognizer(const Config& config) {
    AppleTranscriber::warmUpIfNeeded(DictationRun::standardNeighbours().speech, config);
}

void AppDelegate::handleShortcutRecordingChanged(bool recording) {
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    if (recording) {
        if (recordingCount_++ > 0) return;
        // The recorder sees every key: nothing of ours takes one first.
        hotKey_->suspend();
        HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);
        hotkeys.isSuspended = true;
        hotkeys.keyMonitor().isSuspended = true;
        hotkeys.keyMonitor().reset();
        hotkeys.keyMonitor().refreshArmed();
        return;
    }
    if (recordingCount_ == 0) return;
    if (--recordingCount_ > 0) return;
    services_.mainQueue->post(weakly([](AppDelegate& d) { d.resumeAfterShortcutRecording(); }));
}

// The last recorder stopped: everything it suspended comes back, unless another one started since.
void AppDelegate::resumeAfterShortcutRecording() {
    if (recordingCount_ != 0) return;
    if (hotKey_->isSuspended) {
        hotKey_->isSuspended = false;
        hotKey_->registerHotKey();
    }
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    hotkeys.registerHotkeys(dictationSettings_->config());
    hotkeys.isSuspended = false;
    hotkeys.keyMonitor().isSuspended = false;
    hotkeys.keyMonitor().refreshArmed();
}

// The X server is asked which window has the keyboard, not the toolkit: its idea of the focused
// window outlives a closed status menu, which would leave Return and Escape to the window in front
// during every later dictation.
void AppDelegate::updateOwnInterface() {
    const std::optional<int> focus = services_.frontmost->keyboardFocusOwner();
    FrontApplication focused;
    focused.pid = focus;
    const bool keyWindow = isOwnApplication(focused);
    const bool own = menuIsOpen_ || keyWindow;
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    hotkeys.ownUIActive = own;
    hotkeys.keyMonitor().ownUIActive = own;
    hotkeys.keyMonitor().refreshArmed();
}

SetupGrants AppDelegate::setupGrants() {
    if (!permissions_) return {};
    permissions_->refresh();
    return {permissions_->microphone, permissions_->accessibility};
}

}  // namespace varnoli
