#pragma once
#include "Platform/FrontmostApplication.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Popup/EditingSession.h"
#include "tebrin/Popup/PasteJoin.h"
#include "tebrin/Popup/PopupRows.h"
#include "tebrin/Input/PasteTransform.h"
#include "tebrin/Popup/PopupFacade.h"
#include "tebrin/Popup/ui/InlineEditor.h"
#include "tebrin/Popup/ui/PreviewOverlay.h"

#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QMessageBox;
class QLineEdit;
class QObject;
class QPoint;
class QString;
class QToolButton;
class QWidget;

namespace varnoli {

class AppPanel;
class BackgroundTintView;
class History;
class HistoryListModel;
class HistoryListView;
struct HistoryItemCell;
class MainQueue;
class PreferencesStore;
namespace PasteAction {
struct Services;
}

// The history popup: a floating panel with the search field, the two filter buttons and the list
// of rows, opened by the hotkey, the status menu and the control words. It lists the history,
// narrows it as the user types, and pastes the chosen row into the window that was in front
// before it opened. One for the life of the process; its panel is built ahead by prepare(), or by
// the first show() when that comes first.
class PopupController final : public PopupFacade {
public:
    struct Services {
        History& history;
        FrontmostApplication& frontmost;
        MainQueue& main;
        PreferencesStore* defaults = nullptr;  // where the panel's frame is remembered
        std::function<PasteAction::Services&()> paste;
        // The application that took the focus from a popup that had just opened, given the one that
        // was in front before it; none when nobody stole it.
        std::function<std::optional<FrontApplication>(const std::optional<FrontApplication>&)> focusThief;
        std::function<std::chrono::system_clock::time_point()> now;  // the system clock when unset
    };

    // What the row actions and the preview reach beyond the history; set by the shell after construction.
    struct RowServices {
        // Runs the preview's image decoding off the main thread; a queue of the popup's own when unset.
        std::function<void(std::function<void()>)> background;
        std::filesystem::path blobsDir;  // the data folder's when empty
        // The remote paste sender, unset where none is wired (a test's popup): whether the
        // menu offers it now (on, configured, not automatic for the window in front) and the send,
        // which shows its own sending display.
        std::function<bool()> remoteOffered;
        std::function<void(const ClipEntry&)> sendToRemote;
        // The kept recordings' player and export, unset where none is wired: toggle answers
        // whether it started something; playing names the recording that plays now.
        std::function<bool(const std::filesystem::path&, const std::string&)> toggleRecording;
        std::function<std::optional<std::string>()> playingRecording;
        std::function<void(const ClipEntry&)> exportRecording;
    };

    // What the row actions, context menus, inline editing and the preview pane add to the popup.
    // Unset entries do nothing.
    struct RowHooks {
        std::function<void()> togglePreview;
        std::function<bool()> previewShown;
        std::function<void(int qtKey)> scrollPreview;
        std::function<void(int row, bool caretAtStart)> editRow;
        std::function<void(int row, QPoint at)> contextMenu;
        std::function<void(int row)> togglePin;
        std::function<void(const std::vector<int>& rows)> deleteRows;
        std::function<void()> copySelection;
        std::function<void()> openSelection;
        std::function<void(PasteTransform, int row)> transform;
        std::function<void()> handOver;
        std::function<void(int row)> beginPreviewEditing;
    };

    static constexpr const char* savedFrameKey = "SorvenClipSearchFrame";
    static constexpr double contentWidth = 540, contentHeight = 466;

    explicit PopupController(Services services);
    ~PopupController() override;
    PopupController(const PopupController&) = delete;
    PopupController& operator=(const PopupController&) = delete;

    std::function<void()> onOpenSettings;
    std::function<void(const ClipEntry&)> onRegisterWord;
    std::function<void(const FrontApplication&)> onFocusStolen;
    RowHooks hooks;
    RowServices rowServices;

    // ---- PopupFacade ----
    void show() override;
    bool isVisible() override;
    void closeForOtherWindow() override;
    void warnAboutRunningPredecessors() override;

    void show(bool dictationOnly);
    // Builds the panel while the program is idle after its start, so that the first show() only
    // shows it, as later ones do: the widgets, their style and fonts, the window made on the
    // display but not mapped. The fonts it loaded go again as when the popup closes. Nothing when
    // the panel is built already.
    void prepare();
    void applyBackgroundOpacity();
    void resetSavedFrame();
    bool handleEscapeKey();

    // ---- The list ----
    void applyFilter();
    void reloadFromHistory();
    void restoreSelection(const std::optional<std::string>& key, int near);
    void moveAlongTimeAxis(int by);
    void handlePinToggle();
    void handleDictationToggle();
    void performPaste(bool plain);

    // ---- Focus helpers and what the list view asks ----
    void focusSearchField(bool selectAll);
    void putQueryCaretAtEnd();
    void restoreFocusAfterToolButton();
    // Up or Down without modifiers in the search field; true when the key was taken.
    bool handleSearchFieldArrow(bool down);
    bool isEditing() const { return editing_.has_value(); }
    bool previewShown() const;
    void togglePreview();
    void scrollPreview(int qtKey);
    void editSelectedRow(bool caretAtStart);
    void showRowContextMenu(int row, QPoint at);

    // ---- Row actions ----
    void handleTableClick(int clickedRow, bool contextClick, bool extending, double moved);
    void handleTableDoubleClick();
    void performJoinedPaste(PasteJoin join);
    void copySelection();
    void openSelection();
    void performTransform(PasteTransform transform, int row);
    void togglePin(int row, std::function<void()> then = {});
    void handleDelete();
    void deleteRow(int row);
    void deleteRows(const std::vector<int>& rows);
    // The single-row or multi-selection menu for a click on `row`, built but not shown; none for
    // a row outside the list.
    QMenu* buildRowContextMenu(int row);

    // ---- Editing ----
    void beginEditing(int row, EditCaret caret);
    bool commitEditing();
    bool commitEditingAndMove(int step);
    void beginPreviewEditing(int row, bool beepIfUnavailable);
    void commitPreviewEditing();
    void cancelEditing(EditCancelReason reason);
    const std::optional<EditingSession>& editing() const { return editing_; }
    InlineEditor* inlineEditor() const;

    // ---- Preview ----
    void showPreview();
    void hidePreview();
    void updatePreview();
    PreviewOverlay* previewOverlay() const;

    // ---- State, for the shell and for tests ----
    bool isOpen() const { return isOpen_; }
    bool pinFilterOn() const;
    bool dictationFilterOn() const;
    bool filterSuspended() const { return filterSuspended_; }
    bool showsRowNumbers() const { return showsRowNumbers_; }
    const PopupRows& rows() const { return rows_; }
    const std::vector<std::string>& searchWords() const { return searchWords_; }
    size_t searchKeysRoom() const { return allKeys_.capacity(); }  // the folded search texts it has room for
    const std::optional<FrontApplication>& previousApp() const { return previousApp_; }
    std::vector<int> selectedRows() const;
    int selectedRow() const;  // -1 without a selection
    AppPanel* window() const { return window_; }
    QLineEdit* searchField() const { return searchField_; }
    HistoryListView* tableView() const { return tableView_; }
    HistoryListModel* listModel() const { return model_; }
    QToolButton* pinFilterButton() const { return pinFilterToggle_; }
    QToolButton* dictationFilterButton() const { return dictationFilterToggle_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    QWidget* emptyState() const { return emptyState_; }
    bool emptyPictureIsNothingRecorded() const { return emptyPictureNothingRecorded_; }

    // The key monitor's decision for a key press or modifier change while the popup is open;
    // true when it consumed the event.
    bool handleMonitoredEvent(QObject* target, void* qEvent);

private:
    class KeyMonitor;
    void makeWindow();
    void updateFilterTips();
    void recordUseOnceDrawn();
    bool applyDisplayFrame();
    void saveFrameIfUserDriven();
    void hideOnFocusLoss();
    void hideWindow();
    void windowWillClose();
    void closePanel();
    void startKeyMonitor();
    void stopKeyMonitor();
    void setShowsRowNumbers(bool shows);
    void refreshRowNumbers();
    void updatePinModeUI();
    void updateDictationModeUI();
    void updateFilterSuspensionUI();
    void updateSelectionCountLabel();
    void updateEmptyState(bool baseEmpty);
    void fillCells();
    HistoryItemCell makeCell(size_t i, const QString& pinShortcut) const;
    void releaseRowsWhenClosed();
    void selectOnly(int row, bool scrollAlways);
    void loadEntries();
    void makeSearchKeys();
    void searchTextChanged();
    std::vector<size_t> timelinePositions() const;
    PopupRows timelineRows() const;
    void pasteSelected(const ClipEntry& row, bool plain);
    void closeAndPaste(const std::string& text, bool record);
    void selectNearest(int near);
    void applyTogglePin(const ClipEntry& row);
    void confirmUnpinNamed(const std::string& name, std::function<void(bool)> completion);
    void performUnpin(const ClipEntry& row, int near);
    void performBulkUnpin(const std::vector<ClipEntry>& entries, int near);
    void performBulkDelete(const std::vector<ClipEntry>& entries, int near);
    void runMenuItem(int action, int row, int value);
    void selectionChanged();
    void finishCancel(int row, EditCancelReason reason);
    void restoreFocusAfterEdit();
    void endInlineEditor();
    void setEditingControlsEnabled();
    void returnToInlineEditor();
    std::optional<std::string> takeInlineValue();
    std::chrono::system_clock::time_point now() const;

    Services services_;
    AppPanel* window_ = nullptr;
    QWidget* backdrop_ = nullptr;
    BackgroundTintView* backgroundTint_ = nullptr;
    QLabel* searchIcon_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* pinFilterToggle_ = nullptr;
    QToolButton* dictationFilterToggle_ = nullptr;
    QLabel* selectionCountLabel_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    HistoryListView* tableView_ = nullptr;
    HistoryListModel* model_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyCatView_ = nullptr;
    bool emptyPictureNothingRecorded_ = false;

    std::shared_ptr<const std::vector<std::shared_ptr<const ClipEntry>>> allEntries_;  // the history's listing
    std::vector<std::string> allKeys_;  // each row's folded search text, made at a load's first search
    PopupRows rows_;
    std::vector<std::string> searchWords_;
    bool filterSuspended_ = false;
    bool pinView_ = false;  // the last filtering listed the pins
    bool pendingReload_ = false;
    std::optional<FrontApplication> previousApp_;
    std::unique_ptr<QObject> keyMonitor_;  // the installed key monitor while open
    bool isAdjustingFrame_ = false;
    std::optional<std::chrono::system_clock::time_point> shownAt_;
    bool isOpen_ = false;
    bool useToRecord_ = false;  // a show() whose use is marked once the panel is drawn
    bool showsRowNumbers_ = false;
    bool pasting_ = false;  // the panel closes for a paste: the paste hands the focus back
    std::optional<EditingSession> editing_;
    bool isCommitting_ = false;
    QPointer<InlineEditor> activeEditorField_;
    QPointer<PreviewOverlay> previewOverlay_;
    std::shared_ptr<PopupController*> self_;
    std::unique_ptr<class SerialQueue> decodeQueue_;
};

}  // namespace varnoli
