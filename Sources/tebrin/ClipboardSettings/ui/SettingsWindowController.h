#pragma once
#include "Platform/FrontmostApplication.h"
#include "tebrin/Dictation/Settings/ui/SettingsAlert.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Dictation/Keys/HotkeyHolder.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTab.h"
#include "tebrin/ClipboardSettings/SettingsWindowFacade.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QWidget;

namespace varnoli {

class FrontmostApplication;
struct FormMetrics;
class History;
class IgnoredAppsPane;
class InlineCallout;
class LiveDragSlider;
class NumberRow;
class SettingsCheckbox;
class SettingsDictionaryTab;
class Pasteboard;
class ReadbackSpeaker;
struct SetupGrants;
class SettingsHairline;
class SettingsPaneController;
class SettingsPanel;
class SettingsSidebar;
class SettingsBasicPage;
class SettingsHotkeysTab;
class SettingsStickyNotesTab;
class SettingsTranslationTab;
class ShortcutRecorderRow;
struct KeyboardShortcutSections;
struct PinImportRequest;
namespace PinsTransfer {
struct ExportBuild;
}

// The settings record after one change, saved the way every clipboard control saves: the change
// is made on a freshly reloaded record, and the debug log lists what changed. Returns the snapshot
// taken before, for the hooks that compare old and new.
Config settingsWrite(const std::function<void(Config&)>& change);

// The one settings window: a sidebar of panes beside the selected pane, the clipboard panes built
// here, and the hooks through which the application delegate acts on a change. The window is made
// at the first show and only hidden when closed.
class SettingsWindowController final : public SettingsWindowFacade {
public:
    explicit SettingsWindowController(History& history);
    ~SettingsWindowController() override;

    // "ai", "history", "settingsPaneAI", ... name a tab; none or an unknown name: the stored mode's.
    void show(const std::optional<std::string>& tab, bool advanced) override;
    void showTab(std::optional<SettingsTab> tab, bool advanced);
    void close() override;

    // ---- Hooks the application delegate fills in; an unset hook is skipped ----
    std::function<void(const std::optional<std::filesystem::path>&)> onPinSyncFolderChosen;
    std::function<void(bool)> onShowStatusIconChanged;
    std::function<void(double)> onBackgroundOpacityChanged;
    std::function<void()> onHideFromScreenCaptureChanged;
    std::function<void()> onHistoryPausedChanged;
    std::function<void()> onHotKeyChanged;
    std::function<void()> onRelayConfigChanged;
    std::function<void()> onCheckForUpdates;
    std::function<void()> onOpenPopup;
    std::function<void()> onResetPopupFrame;
    std::function<void()> onRelaunch;
    std::function<void()> onDictationConfigChanged;
    std::function<void()> onDictationSaveFailed;
    // Opens the setup assistant; unset while this program has none.
    std::function<void()> onOpenSetupAssistant;
    // What the dictation pane takes from the program (its microphones, downloads and recogniser).
    SettingsDictationPane::Surroundings dictationSurroundings;
    // The name of the microphone a recording would use, for the HUD preview; none: none shown.
    std::function<std::optional<std::string>()> microphoneName;
    // The closed sticky notes: how many, delete them all, reopen them; the board's notice that its
    // note count changed (what it gives back keeps the observation).
    std::function<int()> stickyTrashCount;
    std::function<void()> onEmptyStickyTrash;
    std::function<void()> onRestoreStickyTrash;
    std::function<Subscription(std::function<void()>)> observeStickyBoard;
    // A key recorder of the window started (true) or stopped (false) listening.
    std::function<void(bool)> onRecordingChanged;
    // The general pasteboard, for the dictionary table's Copy and Paste.
    Pasteboard* pasteboard = nullptr;
    // The desktop's running applications, offered by the ignored-applications pane; none: none offered.
    FrontmostApplication* frontmost = nullptr;

    // The last pin-sync status report, shown under the folder.
    std::string pinSyncStatus;
    void refreshPinSyncCard();
    // What the general pane's warning and sound section take from the program: the grants as read
    // now (none granted when unset) and the read-back speaker (nothing is heard when unset).
    std::function<SetupGrants()> setupGrants;
    std::function<ReadbackSpeaker*()> readbackSpeaker;

    // ---- The window ----
    QWidget* window() const;
    const std::vector<SettingsTab>& visibleTabs() const { return visibleTabs_; }
    SettingsTab selectedPaneTab() const;
    void select(SettingsTab tab, bool animate);
    SettingsWindowMode mode() const { return mode_; }
    bool sidebarShown() const;
    void loadValues();
    void applyToControls(const Config& config);
    void handleRestoreDefaults();
    void performRestoreDefaults();
    void handleShowAdvanced();

    // ---- The dictionary pane ----
    void beginAddingWord(const std::string& misheard) override;
    void beginAddingWordMadeByVoiceEdit(const std::string& word) override;
    void dictionaryWillChangeOutside() override;
    void dictionaryDidChangeOutside(const std::string& language, const std::optional<DictionaryEntry>& reveal) override;
    void overlayFrameDidChange() override;
    SettingsDictionaryTab* dictionaryPane() const;

    // ---- General and appearance ----
    void handleLanguage(int index);
    void offerDictionaryLanguage(const std::string& language, const std::string& previous);
    void setLaunchAtLogin(bool enabled);
    void resetGeneralClipboardRows();
    void resetAppearanceClipboardRows();

    // ---- Shortcuts (the clipboard rows of the Shortcuts tab and the basic page) ----
    // Why the popup hotkey could not be registered, stored by the application delegate.
    std::optional<HotKey::RegistrationFailure> hotKeyFailure;
    void hotKeyRegistrationChanged(const std::optional<HotKey::RegistrationFailure>& failure) override {
        hotKeyFailure = failure;
        updateHotKeyFailureCaption();
    }
    // Shows the move and rejection alerts; tests answer in place of the user.
    SettingsAlertPresenter presentAlert = presentSettingsAlert;
    KeyboardShortcutSections makeKeyboardShortcutSections();
    ShortcutRecorderRow* makeRecorder(HotKey::ShortcutIdentity identity, int64_t keyCode, int64_t modifiers,
                                      int64_t defaultKeyCode, int64_t defaultModifiers);
    void commitRecorded(HotKey::ShortcutIdentity identity, ShortcutRecorderRow& row,
                        const std::function<void(Config&)>& also);
    void confirmMovingDictationKeys(const std::vector<HotkeyHolder>& holders, HotKey::ShortcutIdentity identity,
                                    const Config& candidate, std::function<void(bool)> decide);
    void showShortcutRejection(const std::string& message);
    void stopAllRecording();
    static std::string keyboardTitle(HotKey::PopupShortcut shortcut);
    static std::string keyboardTitle(PasteTransform transform);
    QWidget* makeKeyOperationsList(double width);
    void updateHotKeyFailureCaption();
    void dictationKeysChangedElsewhere();
    std::vector<ShortcutRecorderRow*> allRecorders() const;
    void resetClipboardShortcutRows();
    void applyShortcutRows(const Config& config);
    // The basic page (made with the window) and what it hands back.
    SettingsBasicPage* makeBasicPage();
    void resetBasicClipboardRows();
    SettingsBasicPage* basicPage() const;
    SettingsHotkeysTab* shortcutsPane() const;
    SettingsStickyNotesTab* stickyNotesPane() const;
    SettingsTranslationTab* translationPane() const;

    // ---- History ----
    void chooseHistoryTTL(HistoryTTL ttl);
    void applyHistoryTTL(HistoryTTL ttl);
    void setHistoryPaused(bool paused);
    void setSeparateDictationHistory(bool on);
    void handleDeleteAllHistory();

    // ---- AI access ----
    void handleShowAPISetup();
    static std::string mcpSetupCommand(const std::string& programPath);

    // ---- Remote paste ----
    void handleRemotePasteHost();

    // ---- Pins ----
    void reloadPins();
    // Export and import: the actions menu, then panels and sheets of the window.
    void handleExportAllPins();
    void handleExportSelectedPins();
    void handleImportPins();
    void exportPins(const std::optional<std::set<std::string>>& uids);  // none: every pin
    void saveExport(PinsTransfer::ExportBuild build);
    void writeExport(const std::string& path, const std::string& data, int count, int skippedFiles, int skippedImages);
    void previewImport(const std::string& path);
    void applyImport(const PinImportRequest& request);
    void showPinTransferAlert(const std::string& title, const std::optional<std::string>& detail);
    void showPinTransferNotice(const std::string& message);
    void confirmJoinPinSync(const std::filesystem::path& folder);
    void handleLeavePinSync();

    // The controls, for the window's own code and the tests.
    struct Controls;
    Controls& controls() { return *c_; }
    History& history() { return history_; }
    std::weak_ptr<SettingsWindowController*> weakSelf() const { return self_; }
    IgnoredAppsPane& ignoredAppsPane();

private:
    friend class IgnoredAppsPane;  // places the pause and screen-capture groups
    void buildWindow();
    void buildContent();
    std::pair<QWidget*, FormMetrics> makeGeneralSection(double labelWidth);
    static std::vector<QString> generalSectionTitles();
    static double hostContentWidth(const FormMetrics& metrics, double labelWidth, double paneLabelWidth);
    // The window's appearance rows with their titles in a label column of this width, and the
    // form's metrics.
    std::pair<QWidget*, FormMetrics> makeAppearanceSection(double labelWidth);
    QWidget* makeHistorySection();
    QWidget* makeAISection();
    QWidget* makeRemotePasteSection();
    QWidget* makePinPane();
    QWidget* makePinSyncSection();
    QWidget* makeRecordingToggleGroup();
    QWidget* makeScreenCaptureToggleGroup();
    QWidget* makeDictationPane();
    QWidget* makeDictionaryPane();
    QWidget* makeFormattingPane();
    QWidget* makeAppearancePane();
    QWidget* makeTranslationPane();
    QWidget* makeStickyNotesPane();
    template <class Pane>
    void wirePaneCallbacks(Pane& pane, SettingsPaneController* owner);
    SettingsAlertPresenter alertPresenter();
    std::unique_ptr<SettingsDictationPane> makeDictationPaneObject();
    QWidget* makeShortcutsPane();
    void wireKeysPane(SettingsHotkeysTab& pane, SettingsPaneController* owner);
    void takeRecording(SettingsPaneController* owner, ShortcutRecorderRow* row);
    std::function<void()> forwardHook(std::function<void()> SettingsWindowController::*hook);
    std::function<void()> layoutFollower();
    QWidget* makeGeneralPane();
    void applyMode(SettingsWindowMode mode);
    void rememberMode(SettingsWindowMode mode);
    void syncBottomButton(SettingsTab tab);
    void adjustWindowHeight(SettingsTab tab);
    void rebuildLanguagePopup(AppLanguage selected);
    void updateLanguageCallout();
    void updateEditorReturnCaption(const Config& config);
    void refreshUpdateStatus() override;
    bool applyLoginItem(bool enabled);
    void persistBackgroundOpacity();
    void updateRemoteClientCaptions(const Config& config);
    void updatePinButtonStates();
    QPushButton* makePinActionsMenuButton();
    void updatePinActionsMenu();
    void openPinEditor(std::optional<int> pinnedIndex);
    void moveSelectedPins(int offset);
    void selectPinnedIndex(int pinnedIndex);
    bool dropPinRows(const std::vector<int>& rows, int row);
    void handleRemovePins();
    std::vector<int> selectedPinRows() const;

    History& history_;
    std::unique_ptr<Controls> c_;
    std::unique_ptr<IgnoredAppsPane> ignoredAppsPane_;
    std::vector<SettingsTab> visibleTabs_;
    std::map<SettingsTab, std::unique_ptr<SettingsPaneController>> panes_;
    SettingsWindowMode mode_ = SettingsWindowMode::advanced;
    std::shared_ptr<SettingsWindowController*> self_;  // what closures hold weakly
};

// "ai", "settingsPaneAI" and the like: the tab a caller names; none for anything else.
std::optional<SettingsTab> parseSettingsTab(const std::string& name);

}  // namespace varnoli
