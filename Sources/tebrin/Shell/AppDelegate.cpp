/*
 * Wires the program's long-lived parts together and runs its start in a numbered order. The
 * constructor fills unset services with desktop ones and builds dictation, hotkeys, menu and
 * updater; the status item, API server, pasteboard watcher, pin sync, control socket and About
 * window are made by their accessors when first asked for. applicationDidFinishLaunching decides
 * first between a first run, a resumed setup and a plain start, then builds, connects and starts
 * the parts. Windows and slow work are posted to the main queue. Much of that later work reaches
 * the delegate through self_, a shared pointer to a raw pointer that the destructor clears.
 */
#include "tebrin/Shell/AppDelegate.h"
#include "tebrin/Update/Updater.h"

#include "AppInfra/Shell/LoginItem.h"
#include "AppInfra/Shell/ui/MainMenu.h"
#include "Platform/AppBundle.h"
#include "Platform/BoundedFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/Clock.h"
#include "Platform/DisplayClients.h"
#include "Platform/KeyEvents.h"
#include "Platform/LoaderTables.h"
#include "Platform/ModifierState.h"
#include "Platform/PreferencesStore.h"
#include "Platform/XdgDirs.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/ui/RevealPromptWindow.h"
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Service/DictationWarmUp.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/MainThreadWatchdog.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/History/Peers.h"
#include "tebrin/Pins/PinSync.h"
#include "tebrin/Pins/PinsCLI.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/History/OpenInAppFiles.h"
#include "tebrin/Popup/PasteAction.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Dictation/Service/DictationSettings.h"
#include "tebrin/Settings/LaunchReport.h"
#include "tebrin/Settings/Preferences.h"
#include "tebrin/Foundations/AppVersion.h"
#include "Platform/KeyEvents.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"
#include "tebrin/Shell/InstanceStart.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Shell/VarnoliClipboardMenu.h"
#include "tebrin/Shell/ui/AboutWindowController.h"
#include "tebrin/Home/ui/HomeWindowController.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Desktop/ui/RepeatingTimer.h"
#include "tebrin/Shell/ui/StatusItemView.h"
#include "tebrin/Settings/ui/AppAppearanceApply.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QMessageBox>
#include <QObject>

#include <cmath>

namespace varnoli {
namespace fs = std::filesystem;
namespace {

// The popup's panel is built once the start's own work is done, so that its first open is as
// quick as later ones.
constexpr double popupPrepareDelay = 0.25;

// The number of the user's own settings in the settings domain's file: its keys that name a
// setting of the record, not the notes the program keeps there for itself (a notice told once, a
// command's outcome); 0 when there is none or it is empty. A file that cannot be read or parsed
// counts as holding something, so that it never looks like a first run.
int preferenceKeyCount() {
    const fs::path file = preferencesFile(applicationPreferencesDomain);
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link is not taken for a missing file.
    auto status = fs::symlink_status(file, error);
    if (error || !fs::exists(status)) return 0;
    BoundedFile::Contents contents = BoundedFile::read(file, maxPreferencesFileBytes, BoundedFile::Links::refuse);
    if (!contents.ok()) return 1;
    const std::string& text = contents.bytes;
    auto parsed = BoundedJson::parse(text);
    // A file of blanks alone gives 0 and one holding `[1]` gives 1, while `{}` passes on to the
    // count below and gives 0 there.
    if (parsed.is_discarded() || !parsed.is_object()) return text.find_first_not_of(" \t\r\n") == std::string::npos ? 0 : 1;
    int settings = 0;
    for (const auto& [key, value] : parsed.items()) settings += isSettingKey(key) ? 1 : 0;
    return settings;
}

// The open-in-app scratch folder holds copies of rows for other applications: nothing in it
// outlives the process that made it.
void removeScratchFolder() {
    // With an error code a folder that is absent or cannot be removed does not stop the start.
    std::error_code error;
    fs::remove_all(OpenInApp::scratchDir(), error);
}

std::string trueFalse(bool value) { return value ? "true" : "false"; }

// An installed program without its interface texts shows every label as its key: said loudly, and
// start-up goes on. Run from the build tree the texts come from the sources.
void checkLocalizationCatalogs() {
    if (!app_bundle::installedPrefix()) return;
    std::error_code error;
    // The English catalog stands for the whole set; other languages are not looked at.
    if (fs::exists(app_bundle::resourcesDir() / "l10n" / "en.json", error)) return;
    const std::string text =
        "no Resources/*.lproj inside the app bundle — every varnoli label will render as its raw dot-path key. The "
        "bundle was assembled without the localization catalogs (build.sh / packaging/make-app.sh copy them).";
    // Written twice, with and without the tag, so a search for either form of the line finds it.
    appLog().log(LogLevel::error, "[l10n] " + text);
    appLog().log(LogLevel::error, text);
}

}  // namespace

// Fills in what the caller left out, then builds the parts that must exist before launch.
// mainQueue, pasteboard and frontmost have no default and are dereferenced here, so the caller
// must set them; ocr is needed as soon as the pasteboard watcher is made.
AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)), self_(std::make_shared<AppDelegate*>(this)) {
    if (!services_.clock) services_.clock = &systemClock();
    if (!services_.scheduleAfter) services_.scheduleAfter = scheduleOnMainThreadAfter;
    if (!services_.startRepeating) services_.startRepeating = startRepeatingOnMainThread;
    if (!services_.spawn) services_.spawn = ProgramLauncher::spawn;
    // Captures the queue pointer and not the delegate, so a program that ends late does not reach
    // into a delegate that is gone. `done` may be empty.
    if (!services_.open)
        services_.open = [main = services_.mainQueue](const std::string& place, std::function<void(bool)> done) {
            ProgramLauncher::openWithDesktop(place, *main, [done = std::move(done)](const ProgramLauncher::Ending& ending) {
                if (done) done(ending.succeeded());
            });
        };
    if (!services_.startWatchdog)
        services_.startWatchdog = [](MainQueue& main) { MainThreadWatchdog::start(main, *Config::resolvedDefaults().store); };
    // Narrows the other running copies twice: first to those started for the same DISPLAY, then to
    // those whose process is really connected to the display server. A copy that merely inherited
    // the variable drops out.
    if (!services_.copiesSharingTheKeyboard)
        services_.copiesSharingTheKeyboard = [] {
            // Two copies share one keyboard only on one display server.
            return AppInstance::connectedTo(AppInstance::onDisplay(AppInstance::otherRunningCopies(applicationBundleIdentifier),
                                                                   xdg::environment("DISPLAY")),
                                            DisplayClients::processIds());
        };
    // The service's pointer is moved from here; the rest of the class must use history_. dictation
    // and relay are built on references to this object, so it comes before them.
    history_ = services_.history ? std::move(services_.history) : std::make_shared<History>();
    // May be null, in which case socketServer() makes one when first asked.
    socketServer_ = std::move(services_.controlSocket);
    // Desktop, accessibility and keyboard are passed as functions, so they are looked up when
    // dictation needs them and not while this constructor still runs.
    dictation = std::make_unique<DictationApp>(
        *history_,
        DictationApp::Program{
            .pasteboard = *services_.pasteboard,
            .frontmost = *services_.frontmost,
            .main = *services_.mainQueue,
            .clock = *services_.clock,
            .insertionDesktop = [this]() -> TextInserter::Desktop& { return insertionDesktop(); },
            .accessibility = [this]() -> Accessibility& { return accessibility(); },
            .readings = *readings,
            .keyboard = [this]() -> ModifierState& { return keyboard(); },
            .flash = [this](const std::string& message, double seconds) { statusItemController().flash(message, seconds); },
            .alertSound = [] { QApplication::beep(); },
            .addWordKey =
                [this] {
                    // dictationSettings_ is created at the end of this constructor, after
                    // dictation, so until then the shared snapshot answers.
                    return dictationSettings_ ? dictationSettings_->config().hotkeyAddWord : Config::current().hotkeyAddWord;
                },
            .quickRegisterOpen = [this] { return quickRegister_ != nullptr; },
            .markClipboard = [this](int64_t changeCount) { clipboardSince_ = {changeCount, false}; },
        },
        services_.makeDictationParts ? services_.makeDictationParts() : DictationApp::Parts{});
    relay = std::make_unique<RelayChannelFacade>(*history_);
    mainMenu_ = std::make_unique<MainMenu>(VarnoliClipboardMenu::configuration);
    mainMenu_->openURL = [weak = std::weak_ptr<AppDelegate*>(self_)](const std::string& url) {
        if (auto self = weak.lock(); self && *self) (*self)->openPlace(url);
    };
    // Set before the hotkey objects are made; the destructor takes it away again as its last step.
    HotkeyManager::useService(services_.hotkeys);
    hotKey_ = std::make_unique<HotKey>(*services_.mainQueue);
    updater = makeUpdater({services_.mainQueue, services_.scheduleAfter, services_.terminate, services_.spawn,
                           weakly([](AppDelegate& d) { d.settingsWindow->refreshUpdateStatus(); })});
    // Comes before dictationSettings_, which is handed this same object.
    dictationHotkeys_ = services_.makeDictationHotkeys
                            ? services_.makeDictationHotkeys(*services_.mainQueue)
                            : std::make_shared<DictationHotkeys>(GlobalKeyMonitor::desktop(*services_.mainQueue));
    // The dictation settings as last applied: the shared snapshot, which the reloads refresh.
    dictationSettings_ = std::make_unique<DictationSettings>(Config::current(), dictationHotkeys_, nullptr, nullptr,
                                                             [] { return Config::current(); });
}

// Clearing the raw pointer first turns work made by `weakly` and later socket commands into
// no-ops, even while someone still holds self_ itself.
AppDelegate::~AppDelegate() {
    *self_ = nullptr;
    // The correction watch, voice edit and the typing read through parts that go below: they
    // stop first.
    dictation->shutdown();
    // The closing work runs here when the program did not already go through its normal end.
    if (!terminated_) applicationWillTerminate();
    focusWatch_.reset();
    // The dictation keys are given back while the settings and the key object behind them still
    // exist.
    HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);
    dictationSettings_.reset();
    dictationHotkeys_.reset();
    hotKey_.reset();
    HotkeyManager::useService(nullptr);
}

// Wraps work so that it does nothing once the delegate is gone. Two things are checked: self_ may
// have been released, or it may live on elsewhere with its raw pointer already cleared.
std::function<void()> AppDelegate::weakly(std::function<void(AppDelegate&)> work) {
    return [weak = std::weak_ptr<AppDelegate*>(self_), work = std::move(work)] {
        auto self = weak.lock();
        if (self && *self) work(**self);
    };
}

// A delay of 0 or less still goes through the queue, so the work does not run in the middle of the
// caller.
void AppDelegate::runAfterLaunch(double seconds, std::function<void()> work) {
    if (seconds <= 0)
        services_.mainQueue->post(std::move(work));
    else
        services_.scheduleAfter(seconds, std::move(work));
}

// ---- Components ----

StatusItemController& AppDelegate::statusItemController() {
    // Built when first asked for. Its flashes are passed on to dictation's HUD, and dropped while
    // there is none.
    if (!statusItem_) {
        statusItem_ = std::make_unique<StatusItemController>(services_.scheduleAfter);
        statusItem_->onScreen = [this](const std::string& text, HUDMessageTone tone, double seconds) {
            if (dictation && dictation->hud) dictation->hud->showFlash(text, tone, seconds);
        };
    }
    return *statusItem_;
}

APIServer& AppDelegate::apiServer() {
    if (!apiServer_) {
        // A reveal of a masked row, or a copy of one, waits on its connection thread for the
        // user's answer in the consent panel.
        revealPrompt_ = std::make_unique<RevealPromptWindow>(*services_.mainQueue);
        APIServer::Options options;
        options.path = (Paths::resolvedHome().home / "api.sock").string();
        options.history = history_.get();
        options.mainQueue = services_.mainQueue;
        options.pasteboard = services_.pasteboard;
        options.revealPrompt = revealPrompt_.get();
        apiServer_ = std::make_shared<APIServer>(std::move(options));
    }
    return *apiServer_;
}

PasteboardWatcher& AppDelegate::pasteboardWatcher() {
    // The watcher gets references to the history and the services, so those must stay in place as
    // long as it does.
    if (!pasteboardWatcher_)
        pasteboardWatcher_ = std::make_unique<PasteboardWatcher>(
            *history_, *services_.pasteboard,
            PasteboardWatcher::Services{*services_.frontmost, *services_.mainQueue, *services_.ocr, services_.clock, {}});
    return *pasteboardWatcher_;
}

PinSync& AppDelegate::pinSync() {
    if (!pinSync_) {
        PinSync::Options options;
        options.mainQueue = services_.mainQueue;
        pinSync_ = std::make_unique<PinSync>(*history_, options);
    }
    return *pinSync_;
}

SocketServer& AppDelegate::socketServer() {
    // A socket handed to the constructor wins; otherwise one is made around the same history and
    // command handler.
    if (!socketServer_) socketServer_ = makeControlSocket(*history_, *services_.mainQueue, socketCommandHandler(), PinsCLI::imageMaterializer());
    return *socketServer_;
}

// Turns a socket command into the matching action. The handler can stay inside a server made
// before or outside this delegate, so it holds the delegate weakly and drops commands that come
// too late.
std::function<void(SocketServer::Command)> AppDelegate::socketCommandHandler() {
    return [weak = std::weak_ptr<AppDelegate*>(self_)](SocketServer::Command command) {
        auto self = weak.lock();
        if (!self || !*self) return;
        AppDelegate& delegate = **self;
        appLog().log(LogLevel::info, "socket: " + std::string(rawValue(command)));
        switch (command) {
        case SocketServer::Command::show: delegate.showHistory(); break;
        case SocketServer::Command::search: delegate.popup->show(); break;
        case SocketServer::Command::settings: delegate.openSettings(std::nullopt); break;
        case SocketServer::Command::reopen: delegate.applicationShouldHandleReopen(); break;
        }
    };
}

AboutWindowController& AppDelegate::aboutWindow() {
    if (!aboutWindow_) {
        aboutWindow_ = std::make_unique<AboutWindowController>();
        // Capturing `this` is enough here, since the delegate owns the window.
        aboutWindow_->openURL = [this](const std::string& url) { openPlace(url); };
    }
    return *aboutWindow_;
}

// ---- Start-up ----

void AppDelegate::step(int number, const std::string& name) {
    // The text is put together just when debug lines are wanted.
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "launch: step " + std::to_string(number) + " " + name);
}

// Gathers the traces an earlier run would have left. It is taken once per launch, and step 14 logs
// this same copy, so the line shows what the decision rested on and not what later steps wrote.
FirstRunAutoShow::Evidence AppDelegate::firstRunEvidence() {
    FirstRunAutoShow::Evidence evidence;
    evidence.settingsKeyCount = preferenceKeyCount();
    evidence.setupMarker = Preferences::readInt(SetupState::seenRevisionKey);
    evidence.dataDirectoryIsNew = Paths::createdHomeThisLaunch();
    return evidence;
}

// Runs the start in a fixed order: decisions that depend on the state left by earlier runs come
// first, then the parts are built and connected, and only then started. Keep the numbers in step
// with the order, as the debug log reports them.
void AppDelegate::applicationDidFinishLaunching() {
    step(1, "launch-at-login choice");
    if (auto* store = Config::resolvedDefaults().store) LoginItem::applySuiteLoginItemChoice(services_.arguments, *store);
    step(2, "own-write hook");
    followOwnWrites();
    step(3, "first-run decision");
    const FirstRunAutoShow::Evidence evidence = firstRunEvidence();
    const bool firstRun = FirstRunAutoShow::isFirstLaunch(evidence);
    step(4, "resume decision");
    // A first run opens the assistant from its beginning anyway, so an interrupted setup is looked
    // for only otherwise. The facts are passed as a function, to be probed if they are needed.
    const std::optional<SetupStepID> resume =
        firstRun ? std::nullopt : SetupResume::stepToResume(services_.clock->now(), [this] {
            return SetupFacts::probe(Config::current(), {true, canPostKeys()});
        });
    step(5, "key monitor hold");
    // Must be set before startDictationHotkeys in step 10. The monitor is held back while the
    // assistant is about to open, whether for the first time or again.
    dictationHotkeys_->holdsKeyMonitorUntilTrusted = firstRun || resume.has_value();
    step(6, "scratch folder, playback mute, watchdog, launch header");
    removeScratchFolder();
    dictation->recoverLeftoverMute();
    services_.startWatchdog(*services_.mainQueue);
    DebugLog::logLaunch(AppVersion::current().text, Config::current());
    step(7, "interface language, service account");
    // The language comes before the menu and the status item of step 8, so that they are built in
    // it.
    L10n::apply(Config::current().language);
    BrindlexSession::install(*services_.mainQueue, serverSession());
    checkLocalizationCatalogs();
    step(8, "main menu, appearance, components and callbacks");
    installMainMenu();
    AppAppearanceApply::apply(Config::current().appearance);
    // The accessors are called here for their side effect: each part exists before
    // installCallbacks connects them.
    statusItemController();
    apiServer().warmUp();  // the search rows are made while the launch goes on, before the socket opens
    pasteboardWatcher();
    pinSync();
    installCallbacks();
    step(9, "conflict warning");
    // Delayed and held weakly, so a program that quits within the delay leaves nothing to run.
    runAfterLaunch(conflictWarningDelay, weakly([](AppDelegate& d) { d.popup->warnAboutRunningPredecessors(); }));
    runAfterLaunch(popupPrepareDelay, weakly([](AppDelegate& d) {
        if (PopupController* popup = d.popupController()) popup->prepare();
    }));
    step(10, "dictation wiring");
    startDictationBlocks(statusItemController());
    startDictationHotkeys();
    step(11, "warm-ups");
    // The warm-up receives functions and decides itself when to call them. They read the settings
    // as last applied, and the voices entry gives false when there is no readback.
    DictationWarmUp::perform({
        [this] { warmUpSpeechRecognizer(dictationSettings_->config()); },
        [this] { return resolveRecognitionBackend(dictationSettings_->config()) == "apple"; },
        [this] { return dictation->readback && dictation->readback->loadVoicesInBackground(dictationSettings_->config()); },
        [clock = services_.clock] { return clock->uptime(); },
    });
    step(12, "accessibility check");
    // On a first run this logs that the question is left to the assistant.
    checkAccessibility(!firstRun);
    step(13, "API server, pin sync, pasteboard watcher");
    // Held weakly: the routes find no host once this delegate is gone (it shares self_'s life).
    apiServer().dictationControl.attach(std::shared_ptr<ControlServerHost>(self_, this));
    // Comes after the attach above, so the routes have their host by the time the setting takes
    // effect and the server starts.
    applyControlServerSetting();
    apiServer().start();
    pinSync().start();
    pasteboardWatcher().start();
    watchActivations();
    step(14, "first-run line");
    appLog().log(LogLevel::info, FirstRunAutoShow::describe(evidence, firstRun));
    step(15, "setup assistant");
    if (firstRun) {
        // Posted, so that the window opens after the remaining steps have run.
        services_.mainQueue->post(weakly([](AppDelegate& d) { d.openSetupAssistant(); }));
    } else if (resume) {
        const SetupStepID resumed = resume.value_or(SetupStepID::welcome);
        appLog().log(LogLevel::info,
                     "setup assistant: Varnoli quit in the middle of it — opening it again at " + toString(resumed));
        // The assistant is opened first and then moved to the step where it stopped. The step is
        // copied into the work, as `resume` is gone by the time it runs.
        services_.mainQueue->post(weakly([step = resumed](AppDelegate& d) {
            d.openSetupAssistant();
            d.setupAssistant().select(step);
        }));
    }
    step(16, "relay, control socket");
    relay->applyConfig();
    socketServer();  // serving already when the instance started it with the loaded history
    step(17, "updater");
    // Notices about an earlier install are shown before the updater begins its own work.
    updater->showInstallNotices();
    updater->start();
    step(18, "history expiry timer");
    startHistoryExpiryTimer();
    step(19, "peers record");
    recordThisMachineInPeers();
    step(20, "legacy store alert, remote paste note");
    warnAboutLegacyStoreIfNeeded();
    noteHiddenRemotePasteIfActive();
    // Every library of the start is loaded now: the tables the dynamic linker read to load them go
    // back to the system.
    services_.mainQueue->post([] { LoaderTables::release(); });
}

// On this desktop no permission stands between the program and the keyboard or the focused
// field (X11 lets any client post keys and read the accessibility bus): it is always trusted.
void AppDelegate::checkAccessibility(bool prompt) {
    // With this fixed to true the menu row that asks for access stays hidden, and `prompt` decides
    // nothing but the log line.
    const bool trusted = true;
    if (!prompt)
        appLog().log(LogLevel::info, "accessibility: not asked at launch — the setup assistant asks (trusted: " +
                                         trueFalse(trusted) + ")");
    statusItemController().setRowVisible("grantAccessibility", !trusted);
}

void AppDelegate::startHistoryExpiryTimer() {
    // The returned timer is kept in a member; the work holds the delegate weakly, so a late tick
    // after its end does nothing.
    historyExpiryTimer_ = services_.startRepeating(historyExpiryInterval,
                                                   weakly([](AppDelegate& d) { d.removeExpiredHistory(); }));
}

void AppDelegate::removeExpiredHistory() {
    Config::reload();  // the retention rules in force now, also when another process changed them
    history_->removeExpired();
}

void AppDelegate::recordThisMachineInPeers() {
    const std::string& owner = MachineIdentity::owner();
    // Without an owner name there is nothing to file this machine under, so no record is written.
    if (owner.empty()) return;
    // The clock gives seconds as a fraction; the record takes whole milliseconds, cut and not
    // rounded: 1700000000.1239 becomes 1700000000123.
    auto nowMs = int64_t(std::trunc(services_.clock->now() * 1000));
    Peers::shared().record(owner, "mac", nowMs, true);
}

void AppDelegate::warnAboutLegacyStoreIfNeeded() {
    // With no rows of the older form the start goes on without a word.
    if (history_->legacyRowCount() < 1) return;
    appLog().log(LogLevel::warn, "history: " + std::to_string(history_->legacyRowCount()) +
                                     " rows of the older form; nothing is saved until the store is migrated");
    // Posted because the message box waits for an answer, which would hold up the launch. The work
    // uses nothing of the delegate, so it needs no weak hold.
    services_.mainQueue->post([] {
        QMessageBox alert;
        alert.setIcon(QMessageBox::Warning);
        alert.setText("Varnoli");
        alert.setInformativeText(QString::fromStdString(L10n::localized("alert.legacyStore.body")));
        alert.addButton(QString::fromStdString(L10n::localized("common.close")), QMessageBox::AcceptRole);
        Alerts::runInFront(alert);
    });
}

void AppDelegate::noteHiddenRemotePasteIfActive() {
    Config config = Config::current();
    // Worth a note only when the panes are hidden while remote paste or the relay is on, since the
    // user then cannot see the pane for a feature in use. With both off, or the panes shown,
    // nothing is logged; no setting is changed either way.
    if (config.showBetaSettingsPanes || !(config.remotePasteEnabled || config.relayEnabled)) return;
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "settings: Remote Paste pane hidden (showBetaSettingsPanes=false) while"
                                      " remotePasteEnabled=" + trueFalse(config.remotePasteEnabled) +
                                          " relayEnabled=" + trueFalse(config.relayEnabled));
}

}  // namespace varnoli
