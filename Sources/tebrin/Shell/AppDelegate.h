#pragma once
#include "Platform/FrontmostApplication.h"
#include "Platform/Readings.h"
#include "tebrin/Dictation/Assembly/DictationApp.h"
#include "tebrin/Dictation/Brindlex/DictationRetryMenuItems.h"
#include "tebrin/Dictation/Common/DictationMode.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearningFacade.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"
#include "tebrin/Dictation/Dictionary/QuickRegisterPanel.h"
#include "tebrin/Dictation/Formatting/VoiceEditFacade.h"
#include "tebrin/Dictation/Service/Delivery.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Dictation/Setup/SetupKeyCheck.h"
#include "tebrin/Foundations/SocketServer.h"
#include "tebrin/Home/HomeSnapshot.h"
#include "tebrin/Remote/RelayFacade.h"
#include "tebrin/Shell/AppInstance.h"
#include "tebrin/Dictation/Setup/SetupResume.h"
#include "tebrin/Shell/SubsystemStandIns.h"
#include "tebrin/Shell/MaintenanceMenuItems.h"
#include "tebrin/Shell/StatusItemController.h"
#include "tebrin/Update/UpdaterFacade.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QObject;

namespace varnoli {

enum class DictionaryAction;
class SerialQueue;

class Accessibility;
class APIServer;
class BrindlexSession;
class DictationRetryQueue;
struct ClipEntry;
class AboutWindowController;
class Clock;
struct Config;
class DictationHotkeys;
class DictationSettings;
class GlobalHotkeys;
class HotKey;
class History;
class HomeWindowController;
class KeyEvents;
class MainMenu;
class MainQueue;
class ModifierState;
class OCR;
class Pasteboard;
class PasteboardWatcher;
class PinSync;
class PopupController;
namespace PasteAction {
struct Services;
}
class RevealPromptWindow;
struct SetupGrants;
class StatusItemView;
class OnboardingWindowController;
namespace TextInserter {
struct Desktop;
}

// The root object of the running instance: it makes and owns every long-lived component, starts
// them in a fixed order, wires their callbacks to each other, and stops them at quit. Every member
// is used on the main thread only.
class AppDelegate : public ControlServerHost {
public:
    // What the delegate takes from the process around it; tests pass their own.
    struct Services {
        MainQueue* mainQueue = nullptr;              // required
        Pasteboard* pasteboard = nullptr;            // required: the general pasteboard
        FrontmostApplication* frontmost = nullptr;   // required
        OCR* ocr = nullptr;                          // required
        GlobalHotkeys* hotkeys = nullptr;            // the desktop's global hotkeys; none: never registered
        KeyEvents* keys = nullptr;                   // synthetic typing for the paste; none: never typed
        ModifierState* keyboard = nullptr;           // the held modifier keys (the X server's when none)
        // Makes the owner of the dictation hotkeys and its key monitor (on this desktop's keyboard
        // tap when unset).
        std::function<std::shared_ptr<DictationHotkeys>(MainQueue&)> makeDictationHotkeys;
        // Other running copies of this program that share our keyboard (those on our display
        // when unset); while there are any, this one leaves the keyboard alone.
        std::function<std::vector<RunningCopy>()> copiesSharingTheKeyboard;
        // The recorder and the recognisers of the dictation (the sound server's microphone and
        // this build's recognisers when unset).
        std::function<DictationApp::Parts()> makeDictationParts;
        Clock* clock = nullptr;                      // the system clock when none
        // Runs work once on the main thread after a number of seconds (a Qt timer when unset).
        std::function<void(double seconds, std::function<void()> work)> scheduleAfter;
        // Runs work on the main thread every `seconds` until the subscription ends (a Qt timer
        // when unset).
        std::function<Subscription(double seconds, std::function<void()> work)> startRepeating;
        // Starts a program without a shell, with extra "NAME=value" environment entries; 0 or the
        // errno value (ProgramLauncher::spawn when unset).
        std::function<int(const std::vector<std::string>& argv, const std::vector<std::string>& environment)> spawn;
        // Opens a file, a folder or an address with the desktop's opener, and tells on the main
        // thread whether it opened (xdg-open through ProgramLauncher when unset).
        std::function<void(const std::string& place, std::function<void(bool opened)> done)> open;
        // Starts the main-thread watchdog (MainThreadWatchdog::start when unset).
        std::function<void(MainQueue&)> startWatchdog;
        // Ends the run loop; applicationWillTerminate() follows. Required.
        std::function<void()> terminate;
        // The dictations kept for the dictation service and its sign-in (the shared ones when none).
        DictationRetryQueue* retryQueue = nullptr;
        BrindlexSession* serverSession = nullptr;
        // Runs an alert in front and answers the chosen button's role (Alerts::runInFront when unset).
        std::function<int(QMessageBox&)> runAlert;
        std::vector<std::string> arguments;  // the launch arguments
        bool showStatusItem = true;          // in the desktop's tray, when it has one
        // The history, loaded before the delegate is made (loaded by the delegate when none).
        std::shared_ptr<History> history;
        // The control socket, already serving `history` (made by makeControlSocket); the delegate
        // keeps it and sends its commands to handleSocketCommand. Made at launch when none.
        std::shared_ptr<SocketServer> controlSocket;
        // Makes the Quick Register panel of one opening (the real panel when unset).
        std::function<std::unique_ptr<QuickRegisterPanel>(QuickRegisterSetup setup)> makeQuickRegister;
        // The accessibility bus (AT-SPI's, opened on first use, when none).
        std::shared_ptr<Accessibility> accessibility;
    };

    // A Quick Register clipboard watch: the change count the program accounted for, and whether
    // the user copied something since.
    using ClipboardSince = QuickRegister::ClipboardSince;

    static constexpr double historyExpiryInterval = 1800;
    static constexpr double historyExpiryTolerance = 300;
    static constexpr double conflictWarningDelay = 1;
    static constexpr double blockedStatusFlashSeconds = 6;
    // A failure the user must read and act on stays up as long as the longest outcome message.
    static constexpr double failureFlashSeconds = 8;

    explicit AppDelegate(Services services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Components (made on first use, kept for the life of the process) ----
    History& history() { return *history_; }
    MainQueue& mainQueue() { return *services_.mainQueue; }
    FrontmostApplication& frontmost() { return *services_.frontmost; }
    Pasteboard& pasteboard() { return *services_.pasteboard; }
    StatusItemController& statusItemController();
    APIServer& apiServer();
    PasteboardWatcher& pasteboardWatcher();
    PinSync& pinSync();
    SocketServer& socketServer();
    // What a command word on the control socket does (main thread); the handler holds this
    // delegate weakly.
    std::function<void(SocketServer::Command)> socketCommandHandler();
    AboutWindowController& aboutWindow();
    HotKey& hotKey() { return *hotKey_; }
    DictationHotkeys& dictationHotkeys() { return *dictationHotkeys_; }
    MaintenanceMenuItems& maintenanceItems() { return maintenanceItems_; }

    // Dictation, assembled: the recorder, the service and its controller, and the delivery of
    // what they heard with the parts it reaches (voice edit, sticky notes, read-back, the
    // learning, the HUD); made with the delegate, which fills in the parts as it starts them.
    std::unique_ptr<DictationApp> dictation;
    // What the voice keys and the setup assistant's practice pages share; outlives the assistant.
    SetupKeyCheck setupKeyCheck;
    // The setup assistant, made on first use (setupAssistant()) and kept for the process.
    std::unique_ptr<OnboardingWindowController> setupAssistantWindow;
    OnboardingWindowController& setupAssistant();
    std::unique_ptr<UpdaterFacade> updater;  // made with the delegate
    std::unique_ptr<RelayFacade> relay;  // the relay channel, made with the history
    std::unique_ptr<PopupFacade> popup = std::make_unique<PopupStandIn>();
    // The real popup once installed; none while the stand-in serves.
    PopupController* popupController();
    std::unique_ptr<SettingsWindowFacade> settingsWindow = std::make_unique<SettingsWindowStandIn>();
    // How Japanese words are read, for the learning and voice edit.
    std::unique_ptr<Readings> readings = makeMecabReadings();

    // ---- Start-up, quit, reopen, relaunch ----
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Opening the application again while it runs opens the home window; answers false.
    bool applicationShouldHandleReopen();
    // Starts a new copy of this program, which waits for this one to end, and quits this one.
    void relaunch();
    void quit();

    // ---- Window actions and callbacks' work ----
    void showHistory();
    void openHome();
    // The home window, made with its wiring on first use.
    HomeWindowController& home();
    // What the home window draws now.
    HomeSnapshot homeSnapshot();
    // The learned correction the home window offers: seen twice or more, not put off (or seen again
    // since), not in its language's dictionary; the most seen, then the latest seen.
    static std::optional<CorrectionPairs::Record> homeSuggestion(const Config& config, CorrectionPairStore* store, double now);
    // The counted corrections of the word learning; none when it is not the learning of this build.
    CorrectionPairStore* correctionPairs();
    void openSettings(const std::optional<std::string>& tab, bool advanced = false);
    void openAbout();
    void openSetupAssistant();
    // The microphone and Accessibility grants, read now (none before the dictation is wired).
    SetupGrants setupGrants();
    void toggleHistoryPaused();
    void skipNextCopyOnce();
    void refreshPauseRows();
    void checkForUpdates();
    // The settings file read again and applied everywhere; refused while a shortcut is recorded.
    void reloadConfiguration();
    // A shortcut recorder of the settings started (true) or stopped (false) listening. While any
    // listens, no hotkey of ours and no voice-key gesture takes a key from it.
    void handleShortcutRecordingChanged(bool recording);
    int recordingCount() const { return recordingCount_; }
    // The paste action's remote hook: the row goes to the remote machine when a remote-desktop
    // client with remote paste switched on is in front (false: paste it here).
    std::function<bool(const ClipEntry&)> remotePasteHook();
    void openConfigFolder();
    void openLog();
    void showAPIBlocked();
    // Lists the combinations that the settings give to more than one shortcut or trigger in the
    // log (only when the list changed) and in the status menu's key-clash row.
    void refreshKeyClashNotice(const Config& config);
    // The own-write rule of a Quick Register clipboard watch.
    static void followOwnWrite(ClipboardSince& since, int64_t changeCount, bool programsOwnKind);
    const ClipboardSince& clipboardSince() const { return clipboardSince_; }

    // ---- The host side of the dictation control routes (main thread) ----
    ControlState controlState() override;
    ControlOutcome controlPerform(const ControlAction& action) override;
    // Copies `control_server` into the routes' switch; logs when it changed.
    void applyControlServerSetting();

    // The expiry timer's work: the retention rules read now, expired rows removed.
    void removeExpiredHistory();

    // ---- The voice keys and the dictation blocks (AppDelegateDictation.cpp) ----
    // Cancels the recording or the processing run; the outcome.
    ControlOutcome cancelDictation();
    // Applies saved dictation settings: the hotkeys and the key monitor follow what changed.
    void applyDictationConfigChange();
    // Tells the hotkeys owner and its key monitor whether our own menu or a window of ours has
    // the keyboard.
    void updateOwnInterface();

    // ---- Paste last dictation (AppDelegatePasteLast.cpp) ----
    // Types the newest dictation of the history into the application in front again, or copies it.
    void pasteLastDictation();

    // ---- The dictations kept for the dictation service (AppDelegateRetryQueue.cpp) ----
    // Fills the retry rows' data and actions and follows the queue and the account; once at start.
    void startRetryMenuItems();
    // Sends the kept dictations again; ignored while a resend runs.
    void resendRetryQueue();
    // Discards every kept dictation once the user confirms it.
    void confirmDiscardRetryQueue();
    // The retry rows and the status icon's warning follow the queue and the sign-in.
    void refreshServerAttention();
    DictationRetryMenuItems& retryMenuItems() { return retryMenuItems_; }

    // ---- The add-word command and Quick Register (AppDelegateQuickRegister.cpp) ----
    // Opens Quick Register at the best starting point, or the Dictionary pane before the first
    // dictation; an open panel only comes to the front.
    void beginRegistering(DictionaryAction action);
    void addWord();         // the menus' add-word row
    void openDictionary();  // the menus' and the hotkey's open-dictionary row
    // The recent dictations of the history and of this run, newest first.
    std::vector<QuickRegister::Item> quickRegisterItems();
    // Opens the panel (closing one still open) and feeds it the index of recent copies.
    void openQuickRegister(QuickRegisterSetup setup, std::function<void(bool registered)> onAnswer);
    // The popup's register-word row: the panel at that dictation row's text.
    void openQuickRegister(const ClipEntry& row);
    void openDictionaryPane(DictionaryAction action, const std::string& captured);
    bool quickRegisterOpen() const;
    QuickRegisterPanel* quickRegister() { return quickRegister_.get(); }
    const ClipboardSince& clipboardSinceParked() const { return clipboardSinceParked_; }
    VoiceEditDictionary::Produced voiceEditProduced();

private:
    Accessibility& accessibility();
    void installPasteLastRow(StatusItemController& statusItem);
    ModifierState& keyboard();
    // What the status menu shows is brought up to date just before it opens.
    void refreshStatusMenu();
    void resumeAfterShortcutRecording();
    // Readies the platform's speech recogniser when the settings choose it.
    void warmUpSpeechRecognizer(const Config& config);
    void applyMenuBarIconStyle(const Config& config);
    void refreshPasteLastShortcut();
    void step(int number, const std::string& name);
    FirstRunAutoShow::Evidence firstRunEvidence();
    void checkAccessibility(bool prompt);
    void startHistoryExpiryTimer();
    void recordThisMachineInPeers();
    void warnAboutLegacyStoreIfNeeded();
    void noteHiddenRemotePasteIfActive();
    void installMainMenu();
    void installCallbacks();
    void installStatusItemCallbacks(StatusItemController& statusItem);
    void installSetupAssistantRow(StatusItemController& statusItem);
    void installMaintenanceRows(StatusItemController& statusItem);
    void installHotKey();
    void installPopup();
    void watchActivations();
    void followOwnWrites();
    void runAfterLaunch(double seconds, std::function<void()> work);
    std::function<void()> weakly(std::function<void(AppDelegate&)> work);
    void openPlace(const std::string& place);
    void stopControlSocket();
    void startDictationBlocks(StatusItemController& statusItem);
    void startStickyNotes(StatusItemController& statusItem);
    std::unique_ptr<HomeWindowController> makeHome();
    void dictationEnded(const RecognitionRoutingDecision::Ending& ending);
    void startDictationHotkeys();
    void installDictationHotkeyCallbacks(DictationHotkeys& hotkeys);
    // The cancel row and the key monitor follow the dictation's phase.
    void dictationPhaseChanged();
    void voiceKey(DictationMode mode, bool handsFree);
    static std::string_view microphoneFailureKey(ControlOutcome::RecorderCause cause);
    void runDictationCommand(const std::string& label);
    DictationRetryQueue& retryQueue();
    BrindlexSession& serverSession();
    void finishResend(int sent, int copied, int nothingHeard, int stillKept, int failedForGood);

    Services services_;
    std::shared_ptr<History> history_;
    bool menuIsOpen_ = false;
    int recordingCount_ = 0;  // shortcut recorders listening now
    std::unique_ptr<ModifierState> ownKeyboard_;  // made on first use when the services bring none
    ClipboardSince clipboardSince_, clipboardSinceParked_;
    std::unique_ptr<QuickRegisterPanel> quickRegister_;
    std::unique_ptr<SerialQueue> quickRegisterQueue_;  // indexes the recent copies, made on first use
    SerialQueue& quickRegisterQueue();
    // The settings window, made when still the stand-in: the panel's writes keep its pane in step.
    SettingsWindowFacade& settingsWindowForDictionary();
    MaintenanceMenuItems maintenanceItems_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::unique_ptr<HotKey> hotKey_;
    std::shared_ptr<DictationHotkeys> dictationHotkeys_;
    std::unique_ptr<DictationSettings> dictationSettings_;
    DictationCancelItem cancelItem_;                     // the status menu's cancel row
    std::unique_ptr<DictationPermissions> permissions_;  // the status menu's permission warning row
    DictationRetryMenuItems retryMenuItems_;             // the status menu's retry rows
    std::vector<Subscription> retryObservers_;           // the queue's and the account's changes
    bool resendingRetryQueue_ = false;
    std::unique_ptr<QObject> focusWatch_;
    std::vector<StandingKeyClash> lastKeyClashes_;
    std::optional<std::string> unreadableSettingsShown_;  // said on screen once while it lasts
    std::unique_ptr<KeyEvents> noKeyEvents_;  // stands in when the services bring none
    std::unique_ptr<PasteAction::Services> pasteServices_;
    // The keys, layouts and clipboard that typing and pasting into the window in front reach; one
    // for paste last and the delivery of a dictation, made on first use.
    struct InsertionDesktop;
    std::shared_ptr<InsertionDesktop> insertionDesktop_;
    TextInserter::Desktop& insertionDesktop();
    // Declared after the insertion desktop, so that its queue (a paste under way) ends before the
    // desktop it pastes into goes.
    struct PasteLastParts;
    std::shared_ptr<PasteLastParts> pasteLast_;  // made on first use
    // Whether typed keys can be posted: asked of the keys alone, so that asking (at every start) does
    // not open the rest of the insertion desktop (its keyboard-layout connection).
    bool canPostKeys() const;
    std::shared_ptr<Accessibility> accessibility_;  // the accessibility bus, opened on first use
    std::unique_ptr<AboutWindowController> aboutWindow_;
    std::unique_ptr<HomeWindowController> home_;
    std::unique_ptr<StatusItemController> statusItem_;
    std::unique_ptr<StatusItemView> statusItemView_;
    std::unique_ptr<RevealPromptWindow> revealPrompt_;
    QPointer<QMessageBox> placeToCopy_;  // the place that nothing opened, shown to copy
    std::shared_ptr<APIServer> apiServer_;
    std::unique_ptr<PasteboardWatcher> pasteboardWatcher_;
    std::unique_ptr<PinSync> pinSync_;
    std::shared_ptr<SocketServer> socketServer_;
    Subscription historyExpiryTimer_;
    Subscription activations_;
    bool ownApplicationActive_ = false;
    bool terminated_ = false;
    // Callbacks hold this weakly: once the delegate is gone they do nothing.
    std::shared_ptr<AppDelegate*> self_;
};

// "not read (trace)" for a probe without a field; otherwise the trace and what was read.
struct FocusedFieldRead {
    std::optional<std::string> selected, value;  // UTF-8
    std::optional<std::pair<int64_t, int64_t>> range;  // location, length
    std::string agreement;
};
std::string fieldSummary(const std::optional<FocusedFieldRead>& field, const std::string& trace);

// Quick Register's reading of the settings and the history: the panel's default language (the
// first subtag of the spoken language, "auto" kept), the program's own dictations (text, seconds;
// newest first, at most 50) and the texts copied from other applications (newest first, at most
// 300).
std::string quickRegisterDefaultLanguage(const std::string& spokenLanguage);
std::vector<std::pair<std::string, double>> quickRegisterDictations(std::vector<ClipEntry> rows);
std::vector<std::string> quickRegisterCopiedTexts(std::vector<ClipEntry> rows);

}  // namespace varnoli
