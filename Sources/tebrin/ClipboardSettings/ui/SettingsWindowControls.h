/*
 * Defines the nested struct that SettingsWindowController only declares and holds through a
 * unique_ptr, so code that reaches into controls() must include this header. Plain pointers start
 * null and are borrowed: destroying the struct deletes none of those widgets. Guarded pointers are
 * used for the window, sheets and panels, which can go away while the struct lives on. Shortcut
 * recorders are the exception, since the struct owns them outright. Besides widgets it keeps some
 * state between calls, such as the rows of the pins table.
 */
#pragma once
// The widgets of the settings window that its builders, handlers and the tests share.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"
#include "tebrin/ClipboardSettings/ui/ShortcutRecorderRow.h"
#include "tebrin/History/ClipEntry.h"

#include <QMessageBox>
#include <QPointer>

#include <map>
#include <vector>

class QMessageBox;
class QHBoxLayout;
class QAction;

namespace varnoli {

// The member initialisers make a fresh instance valid before anything is built. Code that can run
// before the window exists must therefore test a pointer before using it.
struct SettingsWindowController::Controls {
    // Becomes null by itself once the window is destroyed. It is also null before the window is
    // first made, so the dictionary code checks it before showing an alert or clearing focus.
    QPointer<SettingsPanel> window;
    SettingsSidebar* sidebar = nullptr;
    QWidget* divider = nullptr;
    QStackedWidget* tabView = nullptr;
    QLabel* paneHeaderLabel = nullptr;
    QWidget* bottomButtonRow = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* advancedButton = nullptr;
    // Borrowed views, while the controller's panes_ owns the pane objects behind some of them. Use
    // find for a tab that may be absent, because operator[] would add a null view.
    std::map<SettingsTab, QWidget*> paneViews;
    std::vector<double> formPaneWidths;

    // General and appearance.
    QComboBox* languageMode = nullptr;
    std::vector<AppLanguage> languageOrder;
    SettingsCheckbox* showStatusIcon = nullptr;
    SettingsCheckbox* launchAtLogin = nullptr;
    QComboBox* clickPasteMode = nullptr;
    QComboBox* editorReturnMode = nullptr;
    QLabel* editorReturnCaption = nullptr;
    SettingsCheckbox* autoPaste = nullptr;
    SettingsCheckbox* updateCheckEnabled = nullptr;
    QPushButton* updateCheckNowButton = nullptr;
    QLabel* updateStatusCaption = nullptr;
    InlineCallout* languageRestartCallout = nullptr;
    InlineCallout* loginFailedCallout = nullptr;
    QComboBox* appearanceMode = nullptr;
    LiveDragSlider* backgroundOpacity = nullptr;
    QLabel* backgroundOpacityValueLabel = nullptr;

    // Shortcuts.
    std::unique_ptr<ShortcutRecorderRow> openRecorder;
    // A second row object, separate from openRecorder, with its own button, stored combination and
    // recording state. A change in one does not reach the other unless code copies it.
    std::unique_ptr<ShortcutRecorderRow> basicOpenRecorder;
    // Each row is owned here, and its destructor ends a key monitor still listening, so erasing or
    // replacing an entry also ends its recording. Looking up an absent key with operator[] inserts
    // a null row.
    std::map<HotKey::PopupShortcut, std::unique_ptr<ShortcutRecorderRow>> popupRecorders;
    std::map<PasteTransform, std::unique_ptr<ShortcutRecorderRow>> transformRecorders;
    std::unique_ptr<ShortcutRecorderRow> tarnavelleRecorder;
    QLabel* hotKeyFailureCaption = nullptr;
    QLabel* recordingCaption = nullptr;
    QWidget* recordingCaptionRow = nullptr;

    // History.
    NumberRow* historyMaxCount = nullptr;
    QComboBox* historyTTL = nullptr;
    QComboBox* historySortOrder = nullptr;
    SettingsCheckbox* ocrEnabled = nullptr;
    SettingsCheckbox* separateDictationHistory = nullptr;
    SettingsCheckbox* saveDictationAudio = nullptr;
    SettingsCheckbox* historyPaused = nullptr;
    SettingsCheckbox* hideFromScreenCapture = nullptr;
    QPushButton* openPopupButton = nullptr;
    QPushButton* deleteAllHistoryButton = nullptr;
    QPointer<QMessageBox> openSheet;  // the confirmation or notice shown last
    bool loadingControls = false;

    // AI access.
    SettingsCheckbox* apiEnabled = nullptr;
    SettingsCheckbox* apiAllowWrite = nullptr;
    SettingsCheckbox* apiAllowDelete = nullptr;
    SettingsCheckbox* apiSecretDetection = nullptr;
    QPushButton* apiSetupButton = nullptr;

    // Remote paste.
    SettingsCheckbox* remotePasteEnabled = nullptr;
    QLineEdit* remotePasteHostField = nullptr;
    SettingsCheckbox* remotePasteRDPEnabled = nullptr;
    SettingsCheckbox* remotePasteRustDeskEnabled = nullptr;
    SettingsCheckbox* remotePasteMenuEnabled = nullptr;
    SettingsCheckbox* relayEnabled = nullptr;
    QLabel* remotePasteRDPEnabledCaption = nullptr;
    QLabel* remotePasteRustDeskEnabledCaption = nullptr;

    // Pins.
    QTableWidget* pinTable = nullptr;
    QLineEdit* pinFilterField = nullptr;
    QLabel* emptyPinsLabel = nullptr;
    std::vector<ClipEntry> pinRows;
    std::vector<int> pinRowIndexes;
    QPushButton* removeButton = nullptr;
    QPushButton* moveUpButton = nullptr;
    QPushButton* moveDownButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* pinActionsButton = nullptr;
    QAction* pinExportSelectedItem = nullptr;
    QLabel* pinTransferNotice = nullptr;
    // Turns null when the sheet is destroyed, so a sheet that deletes itself leaves no dangling
    // pointer here.
    QPointer<QWidget> editorSheet;
    QPointer<QWidget> pinImportSheet;  // the import sheet while it is open
    QPointer<QWidget> filePanel;       // the save or open panel shown last
    QLabel* pinSyncFolderLabel = nullptr;
    QLabel* pinSyncStatusLabel = nullptr;
    QPushButton* pinSyncChooseButton = nullptr;
    QPushButton* pinSyncLeaveButton = nullptr;
};

}  // namespace varnoli
