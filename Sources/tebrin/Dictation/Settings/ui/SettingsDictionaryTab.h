#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryBackups.h"
#include "tebrin/Dictation/Dictionary/DictionaryReview.h"
#include "tebrin/Dictation/Settings/ui/SettingsAlert.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include <QObject>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QUndoStack;

namespace varnoli {

class DictionaryReviewSheet;
class DictionaryTableModel;
class Pasteboard;
class SettingsCardRow;
class SettingsCheckbox;
struct SettingsDictionaryReset;

// The table of the dictionary pane, with its Delete key and its Copy and Paste commands.
class DictionaryTableView final : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void()> onDeleteKey;
    std::function<void()> onCopy;
    std::function<void()> onPaste;
    // Whether Paste has something to paste; Copy needs a selected row.
    std::function<bool()> canPaste;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A short yellow highlight over a row that fades out; it never takes the mouse.
class SettingsDictionaryFlash final : public QWidget {
public:
    explicit SettingsDictionaryFlash(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Dictionary pane of the settings window: one language's word dictionary in an editable table
// that is written back after every change, the review notice with its sheet and one undo, the
// restore from backups and the learn-from-corrections switch. Main thread only.
class SettingsDictionaryTab final : public QObject, public SettingsPaneController {
public:
    static constexpr const char* correctColumn = "correct";
    static constexpr const char* misheardColumn = "misheard";
    static constexpr const char* enabledColumn = "enabled";

    struct ReviewUndo {
        std::string language;
        DictionaryDocument before;
        int fixed = 0;
    };
    // Writes a document for a language; none on success, else the error text.
    using Write = std::function<std::optional<std::string>(const DictionaryDocument&, const std::string&)>;

    SettingsDictionaryTab();
    ~SettingsDictionaryTab() override;

    // ---- The pane contract ----
    QWidget* view() override { return view_.data(); }
    void loadValues(const Config& config) override;
    void endEditing() override {}
    void paneDidShow() override {}
    void paneDidHide() override;
    std::optional<SettingsResetPlan> resetPlan() override;

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    // Shows the pane's alerts; tests answer in place of the user.
    SettingsAlertPresenter presentAlert = presentSettingsAlert;
    // The general pasteboard for Copy and Paste; none: they do nothing.
    Pasteboard* pasteboard = nullptr;
    // The settings window's undo stack, on which an applied review registers its undo.
    QPointer<QUndoStack> undoStack;
    // The time of a backup; the clock unless a test sets it.
    std::function<DictionaryBackups::Time()> now;

    // ---- State ----
    std::vector<DictionaryEntry> entries;
    std::vector<std::string> comments;
    std::vector<int> visible;
    std::set<int> pendingIndices;
    DictionaryTableView* table;
    QLineEdit* search;
    QLabel* emptyState;
    QComboBox* targetLanguage;
    std::vector<std::string> targetLanguageCodes;
    QLabel* countLabel;
    QTabBar* addRemove;
    // Above the table while what it shows is not what the file holds: the last write failed, or
    // the file did not read; with the reason, until a write succeeds or the file is read again.
    SettingsCardRow* unsavedRow = nullptr;
    QLabel* unsavedReason;
    SettingsCardRow* reviewNoticeRow = nullptr;
    SettingsCardRow* reviewDoneRow = nullptr;
    QPushButton* reviewNoticeButton;
    QPushButton* reviewUndoButton;
    QPushButton* reviewDetailsButton;
    QLabel* reviewDoneCaption;
    std::vector<DictionaryReview::Choice> reviewApplied;
    std::set<int> reviewMarked;
    std::vector<int> reviewNearby;
    QPushButton* restoreFooterButton;
    QPushButton* reviewFooterButton;
    std::unique_ptr<DictionaryReviewSheet> reviewSheet;
    std::optional<ReviewUndo> reviewUndo;
    std::vector<DictionaryReview::Finding> reviewFindings;
    std::optional<DictionaryDocument> reviewedDocument;
    SettingsCheckbox* learnFromCorrections;

    // ---- The table ----
    void selectTargetLanguage(const std::string& language);
    void loadTargetDocument();
    std::string selectedLanguage() const;
    void handleTargetLanguage();
    void beginAdding(const std::string& misheard);
    void reloadAfterOutsideChange(const std::string& language, const std::optional<DictionaryEntry>& reveal);
    std::string tsv(const std::set<int>& rows) const;
    int addRows(const std::string& text);
    std::string commit(const std::string& text, const std::string& column, int row);
    void toggleEnabled(int row, bool on);
    std::vector<DictionaryEntry> entriesToSave() const;
    bool save();
    // What a write of the pane ended with: a failure is shown with its reason and told to
    // onSaveFailed, a success hides the notice. Whether the document was written.
    bool written(const std::optional<std::string>& failure);
    void refilter();
    void updateCount();
    void handleAdd();
    void handleRemove();
    void handleCopy();
    void handlePaste();
    void beginEditingCorrect(int row);
    void warnShortHiragana(const std::string& text);
    void flash(int row, double seconds);
    std::optional<int> rowOf(int entryIndex) const;
    std::set<int> selectedRows() const;

    // ---- Review, restore and learning ----
    void refreshReview();
    void openReview();
    bool applyReview(const std::vector<DictionaryReview::Choice>& choices, const Write& write);
    bool undoReview();
    void handleUndoReview();
    void discardReviewUndo();
    void revealMarkedRows();
    void showReviewDetails();
    static std::string summary(const std::vector<std::string>& phrases);
    void openRestore();
    static std::string backupTitle(const DictionaryBackups::Backup& backup);
    bool restore(const DictionaryBackups::Backup& backup);
    std::vector<DictionaryEntry> pendingRows() const;
    void show(const DictionaryDocument& document, const std::vector<DictionaryEntry>& keeping);
    void handleLearnFromCorrections();
    // Whether a sheet of the pane or the window is open (no second one is opened then).
    bool windowShowsSheet() const;

private:
    QWidget* build();
    QWidget* buildFoot();
    void buildReviewRows();
    void showNotice(const QString& title, const std::string& reason);
    // Shows whether the language's file reads, after the table was loaded from it.
    void showReadProblem(const std::string& language);
    std::function<void()> weakly(std::function<void(SettingsDictionaryTab&)> work);

    QPointer<QWidget> view_;
    QWidget* emptyHolder_ = nullptr;
    // The table began from a file that did not read: it holds only the rows added here.
    bool shownUnread_ = false;
    // The table holds changes that the last write could not carry, and the language it shows.
    bool unsaved_ = false;
    std::string shownLanguage_;
    DictionaryTableModel* model_;
    std::shared_ptr<SettingsDictionaryReset> reset_;
    QPointer<QWidget> detailsPopover_;
    std::shared_ptr<SettingsDictionaryTab*> self_;  // what closures hold weakly
};

}  // namespace varnoli
