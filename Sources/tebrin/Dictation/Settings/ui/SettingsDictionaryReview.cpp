// The dictionary pane's review notice and its sheet with one undo, the restore from backups and
// the learn-from-corrections switch.
#include "tebrin/Dictation/Settings/ui/SettingsDictionaryTab.h"

#include "Platform/BoundedFile.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Dictation/Settings/ui/DictionaryReviewSheet.h"
#include "tebrin/Foundations/DateText.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>

namespace varnoli {
using namespace DictionaryReview;
namespace {

// The one undo of an applied review: the first push does nothing, undoing writes the old dictionary.
class ReviewUndoCommand final : public QUndoCommand {
public:
    // The closure is handed in ready to run, so this command knows nothing of the pane or the
    // dictionary. It may outlive the pane, which is why applyReview passes one made by weakly.
    ReviewUndoCommand(const QString& name, std::function<void()> undo) : QUndoCommand(name), undo_(std::move(undo)) {}
    void undo() override { undo_(); }
    // QUndoStack::push calls redo at once, when the fixes are already written and shown, so the
    // body has to stay empty. A later redo after an undo also does nothing: the fixes are not
    // applied again.
    void redo() override {}

private:
    std::function<void()> undo_;
};

// While the window's stack undoes: the undo must not clear the stack it runs on.
bool reviewUndoRunning = false;

std::string reviewCountText(size_t number) { return std::to_string(number); }

}  // namespace

// Called from build, after the constructor has made the buttons and before the dictionary card is
// put together from the two rows created here. The zero counts only fill the titles until
// refreshReview sets the real ones, and both rows stay hidden until then.
void SettingsDictionaryTab::buildReviewRows() {
    reviewNoticeButton->setObjectName("dictionaryReviewOpen");
    reviewUndoButton->setObjectName("dictionaryReviewUndo");
    reviewDetailsButton->setObjectName("dictionaryReviewDetails");
    reviewDoneCaption->setObjectName("dictionaryReviewSummary");
    reviewNoticeRow = new SettingsCardRow(txCount("dictation.settings.dictionary.review.notice", 0, {"0"}), {}, {reviewNoticeButton});
    reviewNoticeRow->setLeadingIcon(SettingsSymbols::image("exclamationmark.circle.fill", 13, QColor(0xFF, 0x95, 0x00)), 8);
    reviewNoticeRow->setObjectName("dictionaryReviewNotice");
    reviewDoneRow = new SettingsCardRow(txCount("dictation.settings.dictionary.review.done", 0, {"0"}), {reviewDoneCaption},
                                        {reviewDetailsButton, reviewUndoButton});
    reviewDoneRow->setLeadingIcon(SettingsSymbols::image("checkmark.circle.fill", 13, QColor(0x34, 0xC7, 0x59)), 8);
    reviewDoneRow->setObjectName("dictionaryReviewDone");
    reviewNoticeRow->hide();
    reviewDoneRow->hide();
    QObject::connect(reviewNoticeButton, &QPushButton::clicked, this, [this] { openReview(); });
    QObject::connect(reviewUndoButton, &QPushButton::clicked, this, [this] { handleUndoReview(); });
    QObject::connect(reviewDetailsButton, &QPushButton::clicked, this, [this] { showReviewDetails(); });
}

// True while the review sheet exists or a visible QDialog is a direct child of the window.
// openReview, openRestore and warnShortHiragana ask this first, so that none of them puts a second
// sheet over an open one.
bool SettingsDictionaryTab::windowShowsSheet() const {
    if (reviewSheet) return true;
    QWidget* window = view_ ? view_->window() : nullptr;
    if (!window) return false;
    for (QObject* child : window->children())
        if (auto* dialog = qobject_cast<QDialog*>(child); dialog && dialog->isVisible()) return true;
    return false;
}

// Brings the notice row, the done row and the footer button in line with the entries; refilter
// ends with it. The findings are worked out again only when the comments or the savable entries
// differ from those judged last, so typing in the search field costs no new review.
void SettingsDictionaryTab::refreshReview() {
    const DictionaryDocument document{comments, entriesToSave()};
    if (!reviewedDocument || !(*reviewedDocument == document)) {
        reviewFindings = findings(document, SpokenPunctuation::whisperTerms(Config::current()));
        reviewedDocument = document;
    }
    const int notices = noticeCount(reviewFindings);
    // While a review can be undone its done row takes the notice's place, even when other findings
    // remain. The notice returns at the first refresh after the undo is used or discarded.
    if (reviewUndo) {
        reviewDoneRow->titleLabel()->setText(txCount("dictation.settings.dictionary.review.done", int64_t(reviewUndo->fixed), {std::to_string(reviewUndo->fixed)}));
        std::vector<std::string> phrases;
        for (const Choice& choice : reviewApplied) phrases.push_back(DictionaryReviewSheet::donePhrase(choice.finding, choice.option));
        reviewDoneCaption->setText(QString::fromStdString(summary(phrases)));
        // The summary names two phrases at most, so the full list is worth a button from three on.
        reviewDetailsButton->setVisible(phrases.size() >= 3);
        reviewDoneRow->show();
        reviewNoticeRow->hide();
    } else {
        reviewDoneRow->hide();
        reviewNoticeRow->titleLabel()->setText(txCount("dictation.settings.dictionary.review.notice", int64_t(notices), {std::to_string(notices)}));
        reviewNoticeRow->setVisible(notices > 0);
    }
    // isHidden asks for the row's own flag. isVisible would also be false while the pane itself is
    // off screen, and the button would then appear beside the notice. As it stands, one of the two
    // ways into the review is offered at a time.
    reviewFooterButton->setVisible(reviewNoticeRow->isHidden());
}

// Names the first two phrases and counts the rest: one or two phrases give the plain sentence,
// while five give the first two joined by the separator and the number 3 in the longer one.
std::string SettingsDictionaryTab::summary(const std::vector<std::string>& phrases) {
    if (phrases.empty()) return "";
    std::string joined = phrases[0];
    if (phrases.size() >= 2) joined += L10n::localized("dictation.settings.dictionary.review.summary.separator") + phrases[1];
    if (phrases.size() <= 2) return L10n::localized("dictation.settings.dictionary.review.summary", {joined});
    return L10n::localized("dictation.settings.dictionary.review.summary.more", {joined, reviewCountText(phrases.size() - 2)});
}

void SettingsDictionaryTab::openReview() {
    QWidget* window = view_ ? view_->window() : nullptr;
    if (!window || windowShowsSheet()) return;
    if (QWidget* focus = window->focusWidget()) focus->clearFocus();  // commits a cell being edited
    // The commit above refreshes only if a cell really changed, so the findings are brought up to
    // date here before the sheet takes its copy of them.
    refreshReview();
    if (reviewFindings.empty()) {
        presentAlert({L10n::localized("dictation.settings.dictionary.review.nothing"), "", {L10n::localized("common.close")}},
                     window, [](int) {});
        return;
    }
    reviewSheet = std::make_unique<DictionaryReviewSheet>(reviewFindings, selectedLanguage());
    // The sheet reports back later, when the pane may be gone, so the callback holds it weakly. No
    // choices, or an empty list of them, means the sheet was closed without anything to apply.
    reviewSheet->onFinish = [weak = std::weak_ptr(self_)](std::optional<DictionaryReviewSheet::Choices> choices) {
        auto self = weak.lock();
        if (!self) return;
        SettingsDictionaryTab& pane = **self;
        // The sheet goes first, so that windowShowsSheet no longer counts it while the fixes are
        // applied. The choices are this callback's own copy and do not depend on it.
        pane.reviewSheet.reset();
        if (choices && !choices->empty())
            pane.applyReview(*choices, [](const DictionaryDocument& document, const std::string& language) {
                return DictionaryStore::save(document, language);
            });
    };
    reviewSheet->begin(*window);
}

// Writes the chosen fixes and then shows them, in that order: when the write fails, the table, the
// marks and any earlier undo stay as they were and false is returned. The write function returns a
// failure text, or nothing on success, as DictionaryStore::save does.
bool SettingsDictionaryTab::applyReview(const std::vector<Choice>& choices, const Write& write) {
    if (choices.empty()) return false;
    const std::string language = selectedLanguage();
    // The state that undo and the backup go back to. Rows still waiting for their correct text are
    // not in it; pendingRows carries them over separately.
    const DictionaryDocument before{comments, entriesToSave()};
    Marking marking = applyMarking(choices, before);
    std::vector<std::string> lines;
    for (const Choice& choice : choices) lines.push_back(DictionaryReviewSheet::donePhrase(choice.finding, choice.option));
    // A backup that could not be written does not hold the fixes back; the failure is in the log.
    DictionaryBackups::save(before, language, DictionaryBackups::Kind::review, lines, now());
    if (!written(write(marking.document, language))) return false;
    // pendingRows copies the waiting rows before show replaces the entries they are read from.
    show(marking.document, pendingRows());
    reviewUndo = ReviewUndo{language, before, int(choices.size())};
    reviewApplied = choices;
    // These are indices into the fixed document. They hold for `entries` as well, because show
    // puts the document's rows first and the waiting rows after them.
    reviewMarked = std::set<int>(marking.changed.begin(), marking.changed.end());
    reviewNearby = marking.nearby;
    if (undoStack) {
        // Only the newest review can be undone, so the stack never holds more than this one
        // command after the push.
        undoStack->clear();
        undoStack->push(new ReviewUndoCommand(tx("dictation.settings.dictionary.review.undoName"), weakly([](SettingsDictionaryTab& pane) {
                                                  // undoReview empties the stack when called from the
                                                  // button. Here the stack is in the middle of running
                                                  // this very command, and clearing it would delete
                                                  // the command under its own feet; the flag holds
                                                  // that back.
                                                  reviewUndoRunning = true;
                                                  pane.undoReview();
                                                  reviewUndoRunning = false;
                                              })));
    }
    appLog().log(LogLevel::info, "dictionary review: fixed " + std::to_string(choices.size()) + " finding(s) in " + language);
    // A filter could hide the rows just fixed. Clearing a filled field refilters through
    // textChanged, but an empty one sends no signal, so refilter is called as well.
    search->clear();
    refilter();
    revealMarkedRows();
    restoreFooterButton->setVisible(!DictionaryBackups::list(language).empty());
    if (onChange) onChange();
    return true;
}

// Works after refilter, because reviewMarked holds entry indices and these have to be found again
// as table rows. With no marked row on show, the table only scrolls to the first neighbour that
// the marking named.
void SettingsDictionaryTab::revealMarkedRows() {
    std::vector<int> rows;
    for (int row = 0; row < int(visible.size()); ++row)
        if (reviewMarked.contains(visible[size_t(row)])) rows.push_back(row);
    if (!rows.empty()) {
        // Scrolling comes before the flashes, since flash places its overlay where the row lies at
        // that moment.
        table->scrollTo(table->model()->index(rows.front(), 0));
        for (int row : rows) flash(row, 3);
        return;
    }
    if (reviewNearby.empty()) return;
    if (auto row = rowOf(reviewNearby.front())) table->scrollTo(table->model()->index(*row, 0));
}

// Lists every applied choice, one bullet to a line, where the done row names only two.
void SettingsDictionaryTab::showReviewDetails() {
    std::string text;
    for (const Choice& choice : reviewApplied)
        text += (text.empty() ? "" : "\n") + std::string("\u2022 ") + DictionaryReviewSheet::donePhrase(choice.finding, choice.option);
    if (detailsPopover_) detailsPopover_->close();
    auto* popover = new QWidget(reviewDetailsButton, Qt::Popup);
    // The popover frees itself when it closes, whether by a click outside it or by the close call
    // above for the next one.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName("dictionaryReviewDetailsPopover");
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* label = new QLabel(QString::fromStdString(text));
    label->setWordWrap(true);
    label->setMaximumWidth(360);
    layout->addWidget(label);
    popover->adjustSize();
    popover->move(reviewDetailsButton->mapToGlobal(QPoint(0, reviewDetailsButton->height())));
    popover->show();
    detailsPopover_ = popover;
}

// Puts the dictionary back as it was before the review. The old document is written first, and
// when that fails the undo is kept, so it can be tried again.
bool SettingsDictionaryTab::undoReview() {
    if (!reviewUndo) return false;
    // The kept document belongs to one language; written under another it would replace that
    // language's words.
    if (reviewUndo->language != selectedLanguage()) return false;
    if (!written(DictionaryStore::save(reviewUndo->before, reviewUndo->language))) return false;
    // Copied out because the reset below destroys the text that the log line still needs.
    const std::string language = reviewUndo->language;
    show(reviewUndo->before, pendingRows());
    reviewUndo.reset();
    reviewApplied.clear();
    reviewMarked.clear();
    // The command left on the stack has nothing more to undo once the button was used. When the
    // stack itself is undoing, it must be left alone.
    if (undoStack && !reviewUndoRunning) undoStack->clear();
    appLog().log(LogLevel::info, "dictionary review: undone in " + language);
    refilter();
    if (onChange) onChange();
    return true;
}

void SettingsDictionaryTab::handleUndoReview() { undoReview(); }

// Ends the chance to undo after another write, a load, a restore or the pane's hiding. Undoing
// later would write the old document over whatever was changed since.
void SettingsDictionaryTab::discardReviewUndo() {
    if (!reviewUndo) return;
    reviewUndo.reset();
    reviewApplied.clear();
    if (!reviewMarked.empty()) {
        reviewMarked.clear();
        // The yellow of marked rows comes from reviewMarked when a cell is painted, and the model
        // sends no signal here, so the repaint is asked for directly.
        table->viewport()->update();
    }
    if (undoStack && !reviewUndoRunning) undoStack->clear();
}

// The rows added but still without correct text. This is the exact counterpart of entriesToSave:
// each entry is in one of the two lists and never in both, so a document made from one and
// followed by the other loses and doubles nothing.
std::vector<DictionaryEntry> SettingsDictionaryTab::pendingRows() const {
    std::vector<DictionaryEntry> rows;
    for (int index : pendingIndices)
        if (index >= 0 && index < int(entries.size()) && entries[size_t(index)].correct.empty()) rows.push_back(entries[size_t(index)]);
    return rows;
}

// Replaces the table's contents without writing them. The kept rows go to the end and are marked
// as waiting at their new places: after a document of 5 entries, two of them get the indices 5 and
// 6. `visible` still describes the old list afterwards, so a refilter has to follow.
void SettingsDictionaryTab::show(const DictionaryDocument& document, const std::vector<DictionaryEntry>& keeping) {
    entries = document.entries;
    comments = document.comments;
    pendingIndices.clear();
    for (const DictionaryEntry& row : keeping) {
        entries.push_back(row);
        pendingIndices.insert(int(entries.size()) - 1);
    }
}

std::string SettingsDictionaryTab::backupTitle(const DictionaryBackups::Backup& backup) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(backup.created.time_since_epoch()).count();
    const std::string date =
        DateText::styled(double(seconds), DateText::Style::mediumStyle, DateText::Style::shortStyle, L10n::currentLocale());
    const char* key = backup.kind == DictionaryBackups::Kind::restore ? "dictation.settings.dictionary.restore.kind.restore"
                                                                      : "dictation.settings.dictionary.restore.kind.review";
    return L10n::localized(key, {date});
}

void SettingsDictionaryTab::openRestore() {
    QWidget* window = view_ ? view_->window() : nullptr;
    if (!window || windowShowsSheet()) return;
    if (QWidget* focus = window->focusWidget()) focus->clearFocus();
    const std::vector<DictionaryBackups::Backup> backups = DictionaryBackups::list(selectedLanguage());
    if (backups.empty()) {
        // The copies went away after the button was last shown, so it goes too.
        restoreFooterButton->hide();
        return;
    }
    auto* accessory = new QWidget();
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* list = new QComboBox();
    list->setObjectName("dictionaryRestoreList");
    list->setAccessibleName(tx("dictation.settings.dictionary.restore.title"));
    list->setFixedWidth(340);
    for (const auto& backup : backups) list->addItem(QString::fromStdString(backupTitle(backup)));
    QLabel* notes = SettingsUI::caption({});
    notes->setWordWrap(true);
    notes->setMaximumWidth(340);
    // The closure holds its own copy of the backups, as does the answer below. An index in the
    // pop-up therefore means the backup whose title stands there, even if the folder changes
    // meanwhile.
    auto showNotes = [list, notes, backups] {
        const int index = list->currentIndex();
        std::string text;
        if (index >= 0 && index < int(backups.size()))
            for (const std::string& line : backups[size_t(index)].lines) text += (text.empty() ? "" : "\n") + std::string("\u2022 ") + line;
        notes->setText(QString::fromStdString(text));
        notes->setVisible(!text.empty());
    };
    QObject::connect(list, QOverload<int>::of(&QComboBox::currentIndexChanged), notes, showNotes);
    // The first item became current before the connection was made, so its notes are filled in by
    // hand.
    showNotes();
    stack->addWidget(list);
    stack->addWidget(notes);
    accessory->setFixedWidth(340);
    accessory->setMinimumHeight(28);
    // The pop-up belongs to the alert's accessory and may be deleted with it; an answer that comes
    // without it restores nothing.
    QPointer<QComboBox> chosen = list;
    Alerts::confirmDestructive(L10n::localized("dictation.settings.dictionary.restore.title"),
                               L10n::localized("dictation.settings.dictionary.restore.body"),
                               L10n::localized("dictation.settings.dictionary.restore.confirm"), accessory, *window,
                               [weak = std::weak_ptr(self_), chosen, backups](bool confirmed) {
                                   auto self = weak.lock();
                                   if (!confirmed || !self || !chosen) return;
                                   const int index = chosen->currentIndex();
                                   if (index >= 0 && index < int(backups.size())) (*self)->restore(backups[size_t(index)]);
                               });
}

// Goes through four steps, each of which can stop it with the table untouched: the language must
// match, the copy must read, the present state must be backed up, and the restored document must
// be written.
bool SettingsDictionaryTab::restore(const DictionaryBackups::Backup& backup) {
    const std::string language = selectedLanguage();
    if (DictionaryStore::canonicalLanguage(backup.language) != language) return false;
    // Reads at most 8 MiB and does not follow links. A copy that does not read ends the restore
    // before anything was written.
    const BoundedFile::Contents contents = BoundedFile::read(backup.url, 8 * 1024 * 1024, BoundedFile::Links::refuse);
    if (!contents.ok()) return false;
    const DictionaryDocument restored = DictionaryDocument::parseSections(contents.bytes).document;
    // No restore without a copy of what it replaces.
    if (!DictionaryBackups::save({comments, entriesToSave()}, language, DictionaryBackups::Kind::restore, {}, now())) {
        if (onSaveFailed) onSaveFailed();
        return false;
    }
    if (!written(DictionaryStore::save(restored, language))) return false;
    // Before show and refilter: the marks are indices into the entries about to be replaced, and
    // an undo still present would make refreshReview bring the done row back.
    discardReviewUndo();
    show(restored, pendingRows());
    appLog().log(LogLevel::info, "dictionary review: restored a copy in " + language);
    refilter();
    restoreFooterButton->setVisible(!DictionaryBackups::list(language).empty());
    if (onChange) onChange();
    return true;
}

void SettingsDictionaryTab::handleLearnFromCorrections() {
    // Read afresh, so that saving this one switch does not put back older values of the other
    // settings.
    Config config = Config::reload();
    config.learnFromCorrections = learnFromCorrections->isChecked();
    if (config.save()) {
        reset_->learnFromCorrections.isOn = config.learnFromCorrections;
        if (onChange) onChange();
        return;
    }
    if (onSaveFailed) onSaveFailed();
    // The save failed, so the checkbox returns to what is really stored. setChecked does not send
    // clicked, and this handler is not entered again.
    const bool stored = Config::reload().learnFromCorrections;
    learnFromCorrections->setChecked(stored);
    reset_->learnFromCorrections.isOn = stored;
}

void SettingsDictionaryTab::paneDidHide() {
    discardReviewUndo();
    // The undo lasts only while the pane is on show; the refresh swaps the done row for the
    // notice, if there is one to give.
    refreshReview();
}

}  // namespace varnoli
