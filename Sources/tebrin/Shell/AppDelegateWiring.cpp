#include "AppInfra/Shell/LoginItem.h"
#include "AppInfra/Shell/ui/MainMenu.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/ModifierState.h"
#include "Platform/Pasteboard.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Shell/SettingsWindowWiring.h"
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Home/ui/HomeWindowController.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/Popup/ClipboardAppConflict.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/PasteAction.h"
#include "tebrin/Popup/TarnavelleHandOver.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Remote/ui/RemoteSendHUD.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Dictation/Service/DictationSettings.h"
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/Shell/ui/AboutWindowController.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Shell/ui/StatusItemView.h"
#include "tebrin/Desktop/ui/WindowLevels.h"
#include "tebrin/Settings/ui/AppAppearanceApply.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QMessageBox>
#include <QVariant>
#include <QWidget>


namespace varnoli {

// ---- Callbacks ----

void AppDelegate::installMainMenu() {
    mainMenu_->onOpenSettings = weakly([](AppDelegate& d) { d.openSettings(std::nullopt); });
    mainMenu_->onCheckForUpdates = weakly([](AppDelegate& d) { d.checkForUpdates(); });
    mainMenu_->onOpenAbout = weakly([](AppDelegate& d) { d.openAbout(); });
    // Tracked windows close on the quit key; nothing else ends the process by it.
    mainMenu_->closesOnQuitKey = [](QWidget* window) { return WindowLevels::isTracked(window); };
}

void AppDelegate::installCallbacks() {
    StatusItemController& statusItem = statusItemController();
    installStatusItemCallbacks(statusItem);
    // Posted to the main queue by the API server's connection threads.
    apiServer().onBlockedRequest = weakly([](AppDelegate& d) { d.showAPIBlocked(); });
    pasteboardWatcher().onAutoResume = weakly([](AppDelegate& d) { d.refreshPauseRows(); });
    // Said once the launch is done, when the settings file cannot be read.
    services_.mainQueue->post(weakly([](AppDelegate& d) { d.refreshPauseRows(); }));
    installSetupAssistantRow(statusItem);
    installMaintenanceRows(statusItem);
    installPasteLastRow(statusItem);
    installHotKey();
    installPopup();
    if (!services_.showStatusItem) return;
    if (StatusItemView::trayAvailable())
        statusItemView_ = std::make_unique<StatusItemView>(statusItem);
    else
        appLog().log(LogLevel::info, "statusItem: no system tray available, the status item is not shown");
}

namespace {

// A desktop without synthetic typing: the paste leaves the row on the clipboard.
class NoKeyEvents final : public KeyEvents {
public:
    bool available() override { return false; }
    bool post(const std::vector<KeyStroke>&) override { return false; }
};

}  // namespace

// The history popup in place of the stand-in, pasting through the desktop's clipboard and keys.
void AppDelegate::installPopup() {
    KeyEvents* keys = services_.keys;
    if (!keys) keys = (noKeyEvents_ = std::make_unique<NoKeyEvents>()).get();
    FrontmostApplication& frontmost = *services_.frontmost;
    pasteServices_ = std::make_unique<PasteAction::Services>(PasteAction::Services{
        *services_.pasteboard,
        Paths::blobsDir(),
        frontmost,
        *keys,
        *services_.mainQueue,
        [] { return Config::current().autoPaste; },
        [] { return Config::current().pasteStrategies; },
        {},
        [](const std::string& title, const std::string& message) {
            QMessageBox alert(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title));
            alert.setInformativeText(QString::fromStdString(message));
            Alerts::runInFront(alert);
        },
        {},
        remotePasteHook()});
    PopupController::Services popupServices{history(), frontmost, *services_.mainQueue, Config::resolvedDefaults().store,
                                            [services = pasteServices_.get()]() -> PasteAction::Services& { return *services; },
                                            [&frontmost](const std::optional<FrontApplication>& target) {
                                                return ClipboardAppConflict::focusThief(target, frontmost);
                                            },
                                            {}};
    auto controller = std::make_unique<PopupController>(std::move(popupServices));
    // "Send to Remote" in the row menu, while remote paste is on and configured.
    controller->rowServices.remoteOffered = [&frontmost] {
        auto front = frontmost.current();
        return RemoteSend::menuOffered(front ? front->identifier : std::nullopt);
    };
    controller->rowServices.sendToRemote = [main = services_.mainQueue](const ClipEntry& row) {
        RemoteSend::fromMenu(row, *main);
    };
    controller->onRegisterWord = [weak = std::weak_ptr<AppDelegate*>(self_)](const ClipEntry& row) {
        auto self = weak.lock();
        if (self && *self) (*self)->openQuickRegister(row);
    };
    controller->onOpenSettings = weakly([](AppDelegate& d) { d.openSettings(std::string("history")); });
    controller->onFocusStolen = [weak = std::weak_ptr<AppDelegate*>(self_)](const FrontApplication& thief) {
        ClipboardAppConflict::reportStolenFocus(thief, [weak] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->popup->closeForOtherWindow();
            (*self)->openSettings(std::string("shortcuts"));
        });
    };
    // The password manager's quick access in place of the history, while something opens its URL.
    controller->hooks.handOver = [popup = controller.get()] {
        if (!TarnavelleHandOver::isAvailable()(TarnavelleHandOver::url)) return;
        popup->closeForOtherWindow();
        TarnavelleHandOver::open();
    };
    popup = std::move(controller);
}

PopupController* AppDelegate::popupController() { return dynamic_cast<PopupController*>(popup.get()); }

// The popup hotkey opens the history; while its registration fails the status menu says so.
void AppDelegate::installHotKey() {
    hotKey_->onFired = weakly([](AppDelegate& d) {
        if (d.recordingCount_ <= 0) d.showHistory();
        else if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "hotkey: ignored, a shortcut is being recorded");
    });
    hotKey_->onRegistrationChanged = [weak = std::weak_ptr<AppDelegate*>(self_)](const auto& failure) {
        if (auto self = weak.lock(); self && *self) {
            (*self)->statusItemController().setRowVisible("shortcutUnavailable", failure.has_value());
            (*self)->settingsWindow->hotKeyRegistrationChanged(failure);
        }
    };
    hotKey_->registerHotKey();
    refreshKeyClashNotice(Config::current());
}

void AppDelegate::refreshKeyClashNotice(const Config& config) {
    std::vector<StandingKeyClash> clashes = HotkeyConflicts::standingClashes(config);
    if (clashes != lastKeyClashes_) {
        if (clashes.empty()) appLog().log(LogLevel::info, "key clash: none");
        for (const StandingKeyClash& clash : clashes) {
            std::string names;
            for (const std::string& name : clash.names) names += (names.empty() ? "" : " / ") + name;
            appLog().log(LogLevel::warn, "key clash: " + clash.key + " is set for " + names);
        }
        lastKeyClashes_ = clashes;
    }
    statusItemController().setKeyClashNotice(clashes);
}

void AppDelegate::installStatusItemCallbacks(StatusItemController& statusItem) {
    statusItem.onShowHistory = weakly([](AppDelegate& d) { d.showHistory(); });
    statusItem.onOpenHome = weakly([](AppDelegate& d) { d.openHome(); });
    statusItem.onOpenDictionary = weakly([](AppDelegate& d) { d.openSettings("dictionary"); });
    statusItem.onOpenSettings = weakly([](AppDelegate& d) {
        bool altHeld = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
        d.openSettings(std::nullopt, altHeld);
    });
    statusItem.onOpenShortcutSettings = weakly([](AppDelegate& d) { d.openSettings("shortcuts"); });
    statusItem.onOpenKeyClash = weakly([](AppDelegate& d) { d.openSettings("shortcuts"); });
    // X11 asks no permission of a program that posts keys or reads the accessibility bus.
    statusItem.onRequestAccessibility = [] {
        appLog().log(LogLevel::info, "accessibility: this desktop needs no permission to be granted");
    };
    statusItem.onOpenAbout = weakly([](AppDelegate& d) { d.openAbout(); });
    statusItem.onTogglePauseRecording = weakly([](AppDelegate& d) { d.toggleHistoryPaused(); });
    statusItem.onSkipNextCopyOnce = weakly([](AppDelegate& d) { d.skipNextCopyOnce(); });
    statusItem.onOpenAISettings = weakly([](AppDelegate& d) { d.openSettings("ai"); });
    statusItem.onCheckForUpdates = weakly([](AppDelegate& d) { d.checkForUpdates(); });
    statusItem.onRelaunch = weakly([](AppDelegate& d) { d.relaunch(); });
    statusItem.onQuit = weakly([](AppDelegate& d) { d.quit(); });
    statusItem.onMenuOpenChanged = [weak = std::weak_ptr<AppDelegate*>(self_)](bool open) {
        if (auto self = weak.lock(); self && *self) {
            (*self)->menuIsOpen_ = open;
            (*self)->updateOwnInterface();
        }
    };
    statusItem.onMenuNeedsUpdate = weakly([](AppDelegate& d) {
        d.refreshStatusMenu();
        // A history that is not saved (a failed write, or a file found at start that cannot be read
        // and is not written over) is shown while it lasts, with the reason as the row's tooltip.
        StatusItemController& menu = d.statusItemController();
        if (StatusMenuRow* row = menu.menu().row("historyNotSaved")) {
            const Unsaved unsaved = d.history().saveFailure();
            row->toolTip = unsaved ? unsaved->reason : "";
            menu.setRowVisible(row->id, unsaved.has_value());
        }
    });
    // ... and told on screen when it begins, since the menu may not be opened for a long time.
    history().observeSaveFailures([main = services_.mainQueue, weak = std::weak_ptr<AppDelegate*>(self_)](const SaveFailure& failure) {
        main->post([weak, reason = failure.reason] {
            auto self = weak.lock();
            if (self && *self) (*self)->statusItemController().flash(L10n::localized("status.historyNotSaved.flash", {reason}), 8);
        });
    });
}

// The setup assistant stays within reach after setup, just under Settings.
void AppDelegate::installSetupAssistantRow(StatusItemController& statusItem) {
    StatusMenuRow row;
    row.id = "setupAssistant";
    row.title = L10n::localized("dictation.setupAssistant.title");
    row.action = weakly([](AppDelegate& d) { d.openSetupAssistant(); });
    statusItem.insert(StatusItemController::Slot::maintenance, std::vector<StatusMenuRow>{row});
}

void AppDelegate::installMaintenanceRows(StatusItemController& statusItem) {
    maintenanceItems_.onReloadConfig = weakly([](AppDelegate& d) { d.reloadConfiguration(); });
    maintenanceItems_.onOpenConfigFolder = weakly([](AppDelegate& d) { d.openConfigFolder(); });
    maintenanceItems_.onOpenLog = weakly([](AppDelegate& d) { d.openLog(); });
    // Hidden until the menu opens: refreshStatusMenu() shows them when Alt or Shift is held then,
    // and the held keys' connection to the X server is opened by that first look.
    statusItem.insert(StatusItemController::Slot::maintenance, [this](std::vector<StatusMenuRow>& rows, size_t at) {
        maintenanceItems_.buildMenuItems(rows, at, false);
    });
}

// Another application became active. When it is one of our own windows after another
// application's, pin sync takes that as a moment to look for the other machines' changes.
void AppDelegate::watchActivations() {
    // Called on the watcher's own thread, which ends before the subscription's cancel() returns.
    MainQueue* mainQueue = services_.mainQueue;
    activations_ = services_.frontmost->observeActivations([mainQueue, weak = std::weak_ptr<AppDelegate*>(self_)](
                                                               const FrontApplication& app) {
        bool own = isOwnApplication(app);
        mainQueue->post([weak, own, pid = app.pid] {
            auto self = weak.lock();
            if (!self || !*self) return;
            AppDelegate& d = **self;
            // A voice edit reads the selection of the application in front: a Chromium-based one
            // shows its text on the accessibility bus only when asked to.
            if (!own && pid && Config::current().voiceEditOnSelection) d.dictation->enableChromiumAccessibility(*pid);
            bool becameActive = own && !d.ownApplicationActive_;
            d.ownApplicationActive_ = own;
            if (!becameActive || !d.pinSync_) return;
            if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "pinsync: the application became active");
            d.pinSync_->applicationDidBecomeActive();
        });
    });
}

// A Quick Register watch follows the program's own writes to the general pasteboard.
void AppDelegate::followOwnWrites() {
    std::string general = services_.pasteboard->name();
    PasteboardWatcher::setOnOwnWrite([weak = std::weak_ptr<AppDelegate*>(self_), general](
                                         const std::string& name, int64_t changeCount, PasteboardWatcher::OwnWrite kind) {
        auto self = weak.lock();
        if (!self || !*self || name != general) return;
        bool programsOwn = kind != PasteboardWatcher::OwnWrite::copy;
        followOwnWrite((*self)->clipboardSince_, changeCount, programsOwn);
        followOwnWrite((*self)->clipboardSinceParked_, changeCount, programsOwn);
    });
}

void AppDelegate::followOwnWrite(ClipboardSince& since, int64_t changeCount, bool programsOwnKind) {
    since.followOwnWrite(changeCount, programsOwnKind);
}

// ---- Window actions ----

void AppDelegate::showHistory() {
    Config::reload();
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, std::string("show: popupVisible=") + (popup->isVisible() ? "true" : "false"));
    popup->show();
}

void AppDelegate::openHome() {
    popup->closeForOtherWindow();
    home().show();
}

void AppDelegate::openSettings(const std::optional<std::string>& tab, bool advanced) {
    popup->closeForOtherWindow();
    // The window is made on first use; one a test put in its place stays.
    if (dynamic_cast<SettingsWindowStandIn*>(settingsWindow.get())) settingsWindow = makeSettingsWindow(*this);
    settingsWindow->show(tab, advanced);
}

void AppDelegate::openAbout() {
    popup->closeForOtherWindow();
    AboutWindowController& about = aboutWindow();
    about.show();
    // Our windows carry the main menu (its quit key closes them); once per window, which the
    // about window builds anew after each close.
    QWidget* window = about.window();
    if (window && !window->property("varnoliMainMenu").toBool()) {
        mainMenu_->install(*window);
        window->setProperty("varnoliMainMenu", true);
    }
}

void AppDelegate::openSetupAssistant() {
    SetupState::markSetupSeen();
    settingsWindow->close();  // closed first: the assistant changes settings that window shows
    dictationHotkeys_->holdsKeyMonitorUntilTrusted = true;
    setupAssistant().show();
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "setup assistant opened");
}

// The assistant reaches the application only through these callbacks; each holds the delegate
// weakly.
OnboardingWindowController& AppDelegate::setupAssistant() {
    if (setupAssistantWindow) return *setupAssistantWindow;
    setupAssistantWindow = std::make_unique<OnboardingWindowController>(setupKeyCheck);
    OnboardingWindowController& assistant = *setupAssistantWindow;
    assistant.mainQueue = services_.mainQueue;
    // The practice field takes dictations through the dictation's own target.
    assistant.dictationTarget = &dictation->selfTarget();
    // The microphone: the assistant asks the sound server itself which one answers.
    std::weak_ptr<AppDelegate*> weak = self_;
    assistant.grants.accessibility = [weak] {
        auto self = weak.lock();
        return self && *self && (*self)->canPostKeys();
    };
    assistant.onSetupChanged = weakly([](AppDelegate& d) {
        if (d.permissions_) d.permissions_->refresh();
        d.refreshStatusMenu();
        d.applyDictationConfigChange();
        if (d.dictationHotkeys_) d.dictationHotkeys_->applyKeyMonitorSetting(d.dictationSettings_->config(), true, true);
    });
    assistant.onConfigChanged = weakly([](AppDelegate& d) { d.applyDictationConfigChange(); });
    assistant.onSaveFailed = weakly([](AppDelegate& d) {
        d.statusItemController().flash(L10n::localized("dictation.flash.settingsNotSaved"), 6);
    });
    assistant.onClipboardHistoryChanged = weakly([](AppDelegate& d) { d.refreshPauseRows(); });
    assistant.onClipboardHotKeyChanged = weakly([](AppDelegate& d) {
        d.hotKey().registerHotKey();
        d.refreshKeyClashNotice(Config::current());
    });
    assistant.onCompleted = weakly([](AppDelegate& d) {
        if (auto* store = Config::resolvedDefaults().store) LoginItem::applyDefaultIfNeeded(*store);
        d.services_.mainQueue->post(d.weakly([](AppDelegate& later) { later.openHome(); }));
    });
    assistant.onOpenSettings = [weak](const std::string& tab) {
        if (auto self = weak.lock(); self && *self) (*self)->openSettings(tab);
    };
    return assistant;
}

// While the settings file cannot be read, recording is paused for it: the pause row says so, with
// the file and the reason as its tooltip, and the screen says it once.
void AppDelegate::refreshPauseRows() {
    Config config = Config::current();
    StatusItemController& statusItem = statusItemController();
    const std::optional<std::string> unreadable = Config::unreadableSettings();
    if (StatusMenuRow* row = statusItem.menu().row("pauseRecording")) {
        row->title = L10n::localized(unreadable ? "status.pauseRecording.settingsUnreadable" : "status.pauseRecording");
        row->toolTip = unreadable.value_or("");
    }
    statusItem.applyRecordingPausedState(config.historyPaused, config.historySkipNext);
    if (unreadable && unreadable != unreadableSettingsShown_)
        statusItem.flash(L10n::localized("status.settingsUnreadable.flash"), 8);
    unreadableSettingsShown_ = unreadable;
}

void AppDelegate::toggleHistoryPaused() {
    Config config = Config::reload();
    if (config.historyPaused) {
        config.historyPaused = false;
        config.clipboardHistoryChoiceMade = true;
        config.clipboardHistoryDeclined = false;
        config.historySkipNext = false;
    } else {
        config.historyPaused = true;
    }
    if (!config.save()) statusItemController().flash(L10n::localized("dictation.flash.settingsNotSaved"), 4);
    Config::reload();
    refreshPauseRows();
}

void AppDelegate::skipNextCopyOnce() {
    Config config = Config::reload();
    config.historyPaused = true;
    config.historySkipNext = true;
    if (!config.save()) statusItemController().flash(L10n::localized("dictation.flash.settingsNotSaved"), 4);
    Config::reload();
    refreshPauseRows();
}

void AppDelegate::checkForUpdates() {
    Config::reload();
    updater->check(true);
}

void AppDelegate::showAPIBlocked() { statusItemController().setRowVisible("aiBlocked", true); }

// The maintenance row: the settings file read again and applied to what shows them.
void AppDelegate::reloadConfiguration() {
    StatusItemController& statusItem = statusItemController();
    // A shortcut being recorded would be registered under the recorder's feet.
    if (recordingCount_ > 0) {
        statusItem.flash(L10n::localized("dictation.flash.settingsNotSaved"), 4);
        return;
    }
    Config before = Config::current();
    Config after = Config::reload();
    std::string changes;
    auto old = before.storedValues();
    for (const auto& [key, value] : after.storedValues()) {
        auto it = old.find(key);
        if (it != old.end() && it->second == value) continue;
        changes += (changes.empty() ? "" : ", ") + std::string(rawValue(key));
    }
    if (before.relayEnabled != after.relayEnabled || before.remotePasteHost != after.remotePasteHost ||
        before.relayCommand != after.relayCommand)
        relay->applyConfig();
    AppAppearanceApply::apply(after.appearance);
    statusItem.setVisible(after.showStatusIcon);
    applyMenuBarIconStyle(after);
    if (PopupController* controller = popupController()) controller->applyBackgroundOpacity();
    refreshPauseRows();
    hotKey_->registerHotKey();
    refreshKeyClashNotice(after);
    // The dictation settings in force now: every hotkey registered again, the key monitor rebuilt.
    const Config dictationConfig = dictationSettings_->reload().config;
    DictationHotkeys& hotkeys = *dictationHotkeys_;
    hotkeys.registerHotkeys(dictationConfig);
    hotkeys.applyKeyMonitorSetting(dictationConfig, true, true);
    warmUpSpeechRecognizer(dictationConfig);
    applyControlServerSetting();
    if (DictationHotkeys::listeningKeysWanted(dictationConfig) && !hotkeys.keyMonitorActive)
        statusItem.flash(L10n::localized("dictation.flash.configReloaded.accessibility"), 6);
    else
        statusItem.flash(L10n::localized("dictation.flash.configReloaded"), 2, HUDMessageTone::success);
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "settings: reloaded by hand — " +
                                          (changes.empty() ? std::string("no changes") : changes) + " — " + hotkeys.summary());
}

std::function<bool(const ClipEntry&)> AppDelegate::remotePasteHook() {
    return [frontmost = services_.frontmost, main = services_.mainQueue](const ClipEntry& row) {
        auto front = frontmost->current();
        return RemoteSend::forPaste(row, front ? front->identifier : std::nullopt, *main);
    };
}

// The opener logs a failure; where nothing on this desktop opens the place, a window in front says
// so and keeps the place to copy, so that the user can reach it another way. One such window at a
// time: the latest place replaces an earlier one.
void AppDelegate::openPlace(const std::string& place) {
    services_.open(place, [weak = std::weak_ptr<AppDelegate*>(self_), place](bool opened) {
        auto self = weak.lock();
        if (opened || !self || !*self) return;
        AppDelegate& delegate = **self;
        if (delegate.placeToCopy_) delegate.placeToCopy_->close();
        delegate.placeToCopy_ = Alerts::showPlaceToCopy(L10n::localized("open.failed", {place}), place);
    });
}

void AppDelegate::openConfigFolder() {
    DictationFiles::seedDefaultsIfNeeded();
    openPlace(Paths::dictationDir().string());
}

void AppDelegate::openLog() { openPlace(MaintenanceMenuItems::logFile().string()); }

}  // namespace varnoli
