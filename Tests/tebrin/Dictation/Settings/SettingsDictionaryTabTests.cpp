// The dictionary pane on the offscreen platform: the table and what each edit writes, copy and
// paste as tab-separated text, the review with its backup and undo, restoring a backup, outside
// changes, failed writes, and the review sheet's choices.
#include "tebrin/Dictation/Settings/ui/SettingsDictionaryTab.h"

#include "../../Settings/DictationTestHome.h"
#include "Platform/fake/FakePasteboard.h"
#include "Support/FailingFolders.h"
#include "Support/InkContrast.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Settings/ui/DictionaryReviewSheet.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QUndoStack>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Entries = std::vector<DictionaryEntry>;

// Two defects for the review to find: the same Ubuntu line twice, and a second スラック entry whose
// misheard text is the word itself. Taking the first option for both removes entries 1 and 3, and
// the "# mine" comment has to survive that.
const std::string proofFile = "# mine\nUbuntu\tウブントゥ\nUbuntu\tウブントゥ\nスラック\tすらっく\nスラック\tスラック\n";

// The fixture owns what a pane borrows. makePane hands out raw pointers to pasteboard and undo,
// and callbacks that capture this, so a pane must die before the fixture does. Panes held in
// locals of a test body meet that rule.
class DictionaryPaneTest : public testing::Test {
public:
    // Declared first so that it is built before the other members and destroyed after them; Qt
    // widgets cannot exist without an application object.
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::DictationTestHome home;
    FakePasteboard pasteboard;
    QUndoStack undo;
    // Both count over the whole test, not per pane. A test that builds several panes or expects
    // several failures has to compare with a value it noted earlier.
    int changes = 0, saveFailures = 0;
    std::vector<SettingsAlert> alerts;

    fs::path file(const std::string& language) { return home.config() / "dictionary" / (language + ".tsv"); }
    // Writes the file directly, without telling a pane that is already open. Such a pane sees the
    // new text when it loads again, is told of an outside change, or makes its next write.
    void store(const std::string& language, const std::string& text) {
        fs::create_directories(file(language).parent_path());
        test::writeFile(file(language), text);
    }
    // Saves the language to the config first, because loadValues takes it from the reloaded config
    // and so decides which file is opened. Callbacks, pasteboard and undo stack are set before
    // loading, so that whatever happens during the load already reaches the fixture.
    std::unique_ptr<SettingsDictionaryTab> makePane(const std::string& language = "ja") {
        Config config = Config::reload();
        config.dictionaryTargetLanguage = language;
        EXPECT_TRUE(config.save());
        auto pane = std::make_unique<SettingsDictionaryTab>();
        pane->onChange = [this] { ++changes; };
        pane->onSaveFailed = [this] { ++saveFailures; };
        // Records the alert and answers with button 0 at once, so no dialog waits for a user and
        // the calling method runs on to its end.
        pane->presentAlert = [this](const SettingsAlert& alert, QWidget*, std::function<void(int)> answer) {
            alerts.push_back(alert);
            answer(0);
        };
        pane->pasteboard = &pasteboard;
        pane->undoStack = &undo;
        pane->loadValues(Config::reload());
        // The pane is really shown because isVisible() is false for children of a hidden window.
        // Tests that use isHidden() ask only about the widget's own flag.
        pane->view()->resize(700, 900);
        pane->view()->show();
        return pane;
    }
    // Reads through the table's model, so the texts are the filtered rows in shown order, whereas
    // pane.entries holds the whole dictionary whatever the filter.
    static Texts column(const SettingsDictionaryTab& pane, int column) {
        Texts texts;
        for (int row = 0; row < pane.table->model()->rowCount(); ++row)
            texts.push_back(pane.table->model()->index(row, column).data().toString().toStdString());
        return texts;
    }
    static std::set<int> selected(const SettingsDictionaryTab& pane) { return pane.selectedRows(); }
};

TEST_F(DictionaryPaneTest, ShowsTheTargetLanguageFiltersAndCounts) {
    store("ja", "東京\tとうきょう\nabc\tエービーシー\t0\n");
    // Spaces and region are dropped from the stored code: " ja_JP " opens ja.tsv.
    auto pane = makePane(" ja_JP ");
    EXPECT_EQ(pane->selectedLanguage(), "ja");
    EXPECT_EQ(column(*pane, 0), (Texts{"東京", "abc"}));
    // A third field of 0 in the file means the entry is switched off, which the table shows as an
    // unchecked box in column 2.
    EXPECT_EQ(pane->table->model()->index(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(pane->countLabel->text().toStdString(), L10n::localized("dictation.settings.dictionary.count", {"2"}));
    // The filter ignores case and surrounding spaces, so "  ABC " still finds abc. The count then
    // names the matches first and the total second.
    pane->search->setText("  ABC ");
    EXPECT_EQ(column(*pane, 0), Texts{"abc"});
    EXPECT_EQ(pane->countLabel->text().toStdString(),
              L10n::localized("dictation.settings.dictionary.countFiltered", {"1", "2"}));
    // Segment 1 is the remove button; it stays disabled while no row is selected.
    EXPECT_FALSE(pane->addRemove->isTabEnabled(1));

    // An empty dictionary hides the table behind its text until a filter is typed.
    pane->selectTargetLanguage("sv_SE");
    EXPECT_EQ(pane->targetLanguage->currentText().toStdString(), Config::languageName("sv"));
    EXPECT_EQ(pane->selectedLanguage(), "sv");
    // The filter from the Japanese dictionary is still typed in, and a filter keeps the table
    // showing, so it has to go before the empty text can be checked.
    pane->search->clear();
    pane->loadTargetDocument();
    EXPECT_TRUE(pane->table->isHidden());
    EXPECT_FALSE(pane->emptyState->isHidden());
    pane->search->setText("x");
    EXPECT_FALSE(pane->table->isHidden());
    EXPECT_TRUE(pane->emptyState->isHidden());
    EXPECT_EQ(test::readFile(file("sv")), "\n");  // loading made the file
}

TEST_F(DictionaryPaneTest, EditsAreWrittenAtOnceAndUnfinishedRowsStayPending) {
    store("ja", "a\t\nb\t\nc\t\n");
    auto pane = makePane();
    // The text is trimmed and put in the misheard column, leaving the correct word empty. Without
    // a correct word the row is pending: it lives in entries, and its index in pendingIndices, but
    // not in the file.
    pane->beginAdding("\tテスト ");  // a new row that only has its misheard text
    EXPECT_EQ(pane->entries.back(), (DictionaryEntry{"", "テスト", true}));
    EXPECT_EQ(pane->pendingIndices, std::set<int>{3});
    // The arguments are text, column and row. This write succeeds although row 3 is unfinished, so
    // one pending row does not hold back edits to the others.
    pane->commit("ok", SettingsDictionaryTab::misheardColumn, 0);
    EXPECT_EQ(test::readFile(file("ja")), "a\tok\nb\t\nc\t\n");  // the pending row is not written
    pane->beginAdding("てすと");  // the same word in hiragana edits that row, adds none
    EXPECT_EQ(pane->entries.size(), 4u);
    // commit returns the text as stored: trimmed, with the inner tab turned into a space, since a
    // tab would split the word into two fields of the file. The correct word completes row 3, so
    // it leaves pendingIndices and is written.
    EXPECT_EQ(pane->commit(" a\tb ", SettingsDictionaryTab::correctColumn, 3), "a b");
    EXPECT_EQ(test::readFile(file("ja")), "a\tok\nb\t\nc\t\na b\tテスト\n");
    EXPECT_TRUE(pane->pendingIndices.empty());

    pane->beginAdding("  ");  // a blank text adds a blank row
    pane->beginAdding("x");
    EXPECT_EQ(pane->pendingIndices, (std::set<int>{4, 5}));
    // ClearAndSelect drops whatever beginAdding left selected, and the plain Select below adds to
    // it, so exactly rows 0 and 2 are removed.
    pane->table->selectionModel()->select(pane->table->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pane->table->selectionModel()->select(pane->table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(pane->addRemove->isTabEnabled(1));
    pane->handleRemove();
    // Pending indices follow their rows: with rows 0 and 2 gone from above them, 4 and 5 become 2
    // and 3. Stale indices would keep the wrong rows out of the file.
    EXPECT_EQ(pane->pendingIndices, (std::set<int>{2, 3}));
    EXPECT_EQ(test::readFile(file("ja")), "b\t\na b\tテスト\n");

    pane->toggleEnabled(0, false);
    // The third field is written just for entries that are off; an enabled one ends after its
    // misheard text, even when that is empty.
    EXPECT_EQ(test::readFile(file("ja")), "b\t\t0\na b\tテスト\n");
    EXPECT_TRUE(alerts.empty());
    pane->commit("は", SettingsDictionaryTab::misheardColumn, 0);  // short hiragana: kept, and warned
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, L10n::localized("dictation.settings.dictionary.shortKana.title", {"は"}));
    EXPECT_EQ(test::readFile(file("ja")), "b\tは\t0\na b\tテスト\n");
    EXPECT_EQ(saveFailures, 0);
}

TEST_F(DictionaryPaneTest, CopiesAndPastesRowsAsTabSeparatedText) {
    store("ja", "東京\tとうきょう\t0\nabc\t\n");
    auto pane = makePane();
    std::vector<PasteboardWatcher::OwnWrite> ownWrites;
    // The hook is static and outlives the test, while the lambda holds a reference to the local
    // ownWrites. It is therefore cleared again further down, before that vector goes away.
    PasteboardWatcher::setOnOwnWrite([&](const std::string&, int64_t, PasteboardWatcher::OwnWrite kind) { ownWrites.push_back(kind); });
    EXPECT_EQ(pane->tsv({0}), "東京\tとうきょう\t0\n");
    // A row past the end gives no text rather than an error.
    EXPECT_EQ(pane->tsv({7}), "");
    pane->table->selectionModel()->select(pane->table->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pane->handleCopy();
    EXPECT_EQ(pasteboard.items().at(0).dataByType.at(pasteboard_type::utf8PlainText), "東京\tとうきょう\t0\n");
    EXPECT_EQ(ownWrites, std::vector<PasteboardWatcher::OwnWrite>{PasteboardWatcher::OwnWrite::copy});
    PasteboardWatcher::setOnOwnWrite(nullptr);

    // Pasted text as other programs may deliver it: a byte order mark, a comment, a blank line, a
    // line holding just a tab, CRLF endings and a last line without a line break. Two entries must
    // come out of it, Go switched off by its 0.
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "\xEF\xBB\xBF# a comment\r\n\r\n\t\r\nUbuntu\tウブントゥ\r\nGo\tご\t0"}}}});
    // This filter would hide both pasted rows. Pasting clears it, so the new rows 2 and 3 can be
    // shown and selected.
    pane->search->setText("abc");
    pane->handlePaste();
    EXPECT_EQ(pane->search->text().toStdString(), "");
    EXPECT_EQ(test::readFile(file("ja")), "東京\tとうきょう\t0\nabc\t\nUbuntu\tウブントゥ\nGo\tご\t0\n");
    EXPECT_EQ(selected(*pane), (std::set<int>{2, 3}));
    // addRows returns how many entries it added; comments and blank lines count as none and leave
    // the table alone.
    EXPECT_EQ(pane->addRows("# only a comment\n\n"), 0);
    EXPECT_EQ(pane->entries.size(), 4u);
}

TEST_F(DictionaryPaneTest, AppliedFixesAreBackedUpAndUndoneOnce) {
    store("ja", proofFile);
    auto pane = makePane();
    EXPECT_FALSE(pane->reviewNoticeRow->isHidden());
    EXPECT_EQ(pane->reviewNoticeRow->titleLabel()->text().toStdString(),
              L10n::localized("dictation.settings.dictionary.review.notice", {"2"}));
    EXPECT_TRUE(pane->reviewFooterButton->isHidden());
    pane->search->setText("zzz");  // the fixes clear the filter
    std::vector<DictionaryReview::Choice> choices;
    // A choice pairs a finding with the index of the option to carry out, here the first one for
    // both.
    for (const auto& finding : pane->reviewFindings) choices.push_back({finding, 0});
    ASSERT_EQ(choices.size(), 2u);
    // A fixed clock makes the time stamp in the backup's file name predictable.
    pane->now = [] { return std::chrono::system_clock::from_time_t(1773297901); };
    // The function that writes the document is passed in, which lets another test replace it with
    // one that fails.
    EXPECT_TRUE(pane->applyReview(choices, DictionaryStore::save));
    EXPECT_EQ(test::readFile(file("ja")), "# mine\nUbuntu\tウブントゥ\nスラック\tすらっく\n");
    const auto backups = DictionaryBackups::list("ja");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].url.filename(), "ja-20260312-064501-000.tsv");
    // The backup is taken from the text before the fixes, comment line included, and its lines
    // describe the applied fixes in the order of the choices.
    EXPECT_EQ(test::readFile(backups[0].url), proofFile);
    EXPECT_EQ(backups[0].lines, (Texts{DictionaryReviewSheet::donePhrase(choices[0].finding, 0),
                                      DictionaryReviewSheet::donePhrase(choices[1].finding, 0)}));
    EXPECT_EQ(pane->search->text().toStdString(), "");
    EXPECT_FALSE(pane->reviewDoneRow->isHidden());
    EXPECT_TRUE(pane->reviewNoticeRow->isHidden());
    EXPECT_TRUE(pane->reviewDetailsButton->isHidden());  // two fixes: the summary holds both
    EXPECT_EQ(pane->reviewDoneCaption->text().toStdString(),
              SettingsDictionaryTab::summary({backups[0].lines[0], backups[0].lines[1]}));
    EXPECT_FALSE(pane->restoreFooterButton->isHidden());
    // These are row numbers in the fixed table. Removing rows 1 and 3 moves the remaining スラック
    // from row 2 to row 1, so the two kept entries are rows 0 and 1.
    EXPECT_EQ(pane->reviewNearby, (std::vector<int>{0, 1}));

    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoText(), tx("dictation.settings.dictionary.review.undoName"));
    // Undo runs through the shared stack, not by calling the pane, so this also checks that the
    // pushed command leads back to it. The expected text is the whole of proofFile again.
    undo.undo();
    EXPECT_EQ(test::readFile(file("ja")), "# mine\nUbuntu\tウブントゥ\nUbuntu\tウブントゥ\nスラック\tすらっく\nスラック\tスラック\n");
    EXPECT_TRUE(pane->reviewDoneRow->isHidden());
    EXPECT_FALSE(pane->reviewNoticeRow->isHidden());
    EXPECT_FALSE(pane->undoReview());  // one step only
    EXPECT_EQ(DictionaryBackups::list("ja").size(), 1u);  // undoing takes no backup

    // An edit after applying drops the undo.
    EXPECT_TRUE(pane->applyReview(choices, DictionaryStore::save));
    // The undo step would bring back the rows from before the fixes and lose this newer edit, so
    // the edit takes the step off the stack and clears the notice and the marks.
    pane->commit("Ubuntu Linux", SettingsDictionaryTab::correctColumn, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(pane->reviewDoneRow->isHidden());
    EXPECT_TRUE(pane->reviewMarked.empty());
}

TEST_F(DictionaryPaneTest, TheReviewOpensItsSheetOnceOrSaysThereIsNothing) {
    store("ja", "ab\tcd\n");
    auto pane = makePane();
    EXPECT_TRUE(pane->reviewNoticeRow->isHidden());
    // The footer button and the notice take turns: with no notice to open the review from, the
    // footer offers it, and when the notice is shown the button is hidden.
    EXPECT_FALSE(pane->reviewFooterButton->isHidden());
    pane->openReview();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, L10n::localized("dictation.settings.dictionary.review.nothing"));
    EXPECT_FALSE(pane->reviewSheet);

    // Cautions only: no notice, but the sheet opens with them.
    store("ja", "円\tえ\nＡＢＣ\t\nabc\t\n");
    // store does not tell the pane, so without this load the review would still look at the old
    // entry.
    pane->loadTargetDocument();
    EXPECT_TRUE(pane->reviewNoticeRow->isHidden());
    pane->openReview();
    ASSERT_TRUE(pane->reviewSheet);
    EXPECT_TRUE(pane->reviewSheet->window->isVisible());
    EXPECT_EQ(pane->reviewSheet->findings.size(), 2u);
    // A borrowed pointer, valid while the pane keeps the sheet. handleApply makes the pane destroy
    // it, so open must not be used after that call.
    DictionaryReviewSheet* open = pane->reviewSheet.get();
    pane->openReview();  // no second sheet
    EXPECT_EQ(pane->reviewSheet.get(), open);
    // Cautions start unchecked, so both have to be ticked by hand for handleApply to pass them on.
    open->boxes[0]->setChecked(true);
    open->boxes[1]->setChecked(true);
    open->handleApply();
    EXPECT_FALSE(pane->reviewSheet);
    // Each caution has its own remedy: the single character 円 is switched off, and abc takes the
    // full-width spelling of the row before it. Row 1 is unchanged, which is why the marks are on
    // 0 and 2.
    EXPECT_EQ(test::readFile(file("ja")), "円\tえ\t0\nＡＢＣ\t\nＡＢＣ\t\n");
    EXPECT_EQ(pane->reviewMarked, (std::set<int>{0, 2}));
    EXPECT_EQ(pane->table->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>().alpha(), 46);

    // Switching the language away and back drops the undo.
    pane->selectTargetLanguage("en");
    // selectTargetLanguage moves the pop-up; handleTargetLanguage does what a user's choice does,
    // storing the language and dropping the undo that belonged to the other dictionary.
    pane->handleTargetLanguage();
    EXPECT_EQ(Config::reload().dictionaryTargetLanguage, "en");
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(pane->reviewDoneRow->isHidden());
}

TEST_F(DictionaryPaneTest, FiveAppliedFixesShowTwoAndTheirDetails) {
    // Five pairs of equal lines give five findings, more than the summary names one by one, so the
    // details button appears.
    store("ja", "a\t\na\t\nb\t\nb\t\nc\t\nc\t\nd\t\nd\t\ne\t\ne\t\n");
    auto pane = makePane();
    std::vector<DictionaryReview::Choice> choices;
    for (const auto& finding : pane->reviewFindings) choices.push_back({finding, 0});
    ASSERT_EQ(choices.size(), 5u);
    ASSERT_TRUE(pane->applyReview(choices, DictionaryStore::save));
    EXPECT_EQ(pane->reviewDoneRow->titleLabel()->text().toStdString(), L10n::localized("dictation.settings.dictionary.review.done", {"5"}));
    EXPECT_FALSE(pane->reviewDetailsButton->isHidden());
    pane->showReviewDetails();
    const QLabel* details = nullptr;
    // The popover is a top-level widget of its own and not a child of the pane, so it is looked up
    // by object name among the application's windows. The visibility test skips one that was
    // closed.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "dictionaryReviewDetailsPopover" && top->isVisible()) details = top->findChild<QLabel*>();
    ASSERT_NE(details, nullptr);
    const QString lines = details->text();
    // One bullet per applied fix: the popover lists all five, not just those the summary leaves
    // out.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QChar(0x2022)), 5);

    // A failed write changes nothing and keeps the table as it was.
    const auto entriesBefore = pane->entries;
    // The save function returns an error text to report failure and an empty optional for success.
    // On failure applyReview returns false and onSaveFailed runs once.
    EXPECT_FALSE(pane->applyReview(choices, [](const DictionaryDocument&, const std::string&) {
        return std::optional<std::string>("refused");
    }));
    EXPECT_EQ(pane->entries, entriesBefore);
    EXPECT_EQ(saveFailures, 1);
}

TEST_F(DictionaryPaneTest, SummariesOfAppliedFixes) {
    EXPECT_EQ(SettingsDictionaryTab::summary({}), "");
    EXPECT_EQ(SettingsDictionaryTab::summary({"a"}), L10n::localized("dictation.settings.dictionary.review.summary", {"a"}));
    const std::string two = "a" + L10n::localized("dictation.settings.dictionary.review.summary.separator") + "b";
    EXPECT_EQ(SettingsDictionaryTab::summary({"a", "b"}), L10n::localized("dictation.settings.dictionary.review.summary", {two}));
    // The first two phrases are named and the others counted: from five, "a" and "b" are shown and
    // 3 goes in as the number.
    EXPECT_EQ(SettingsDictionaryTab::summary({"a", "b", "c", "d", "e"}),
              L10n::localized("dictation.settings.dictionary.review.summary.more", {two, "3"}));
}

TEST_F(DictionaryPaneTest, RestoringABackupKeepsACopyOfWhatItReplaces) {
    store("ja", proofFile);
    // Gives English a file of its own, so that a backup in that language can be made and offered
    // to the Japanese pane below.
    store("en", "English\t\n");
    auto pane = makePane();
    std::vector<DictionaryReview::Choice> choices;
    for (const auto& finding : pane->reviewFindings) choices.push_back({finding, 0});
    ASSERT_TRUE(pane->applyReview(choices, DictionaryStore::save));
    pane->beginAdding("みかん");  // an unfinished row survives the restore
    const auto backup = DictionaryBackups::list("ja").at(0);
    EXPECT_TRUE(pane->restore(backup));
    // The file matches the backup byte for byte although the table has one more row: the pending
    // row is carried over in memory and not written.
    EXPECT_EQ(test::readFile(file("ja")), proofFile);
    EXPECT_EQ(pane->entries.back(), (DictionaryEntry{"", "みかん", true}));
    // The row was at index 2 after the fixes. The restored text has four entries, 0 to 3, so it
    // now follows them at 4.
    EXPECT_EQ(pane->pendingIndices, std::set<int>{4});
    const auto after = DictionaryBackups::list("ja");
    ASSERT_EQ(after.size(), 2u);
    // The list starts with the newest. The entry at 0 is the copy made by the restore itself and
    // holds the fixed text that was replaced, so a restore can be taken back as well.
    EXPECT_EQ(after[0].kind, DictionaryBackups::Kind::restore);
    EXPECT_EQ(test::readFile(after[0].url), "# mine\nUbuntu\tウブントゥ\nスラック\tすらっく\n");
    auto english = DictionaryBackups::save({{}, {{"English", ""}}}, "en", DictionaryBackups::Kind::review, {}, std::chrono::system_clock::now());
    ASSERT_TRUE(english);
    EXPECT_FALSE(pane->restore(*english));  // another language's copy
    EXPECT_EQ(test::readFile(file("ja")), proofFile);

    // No restore without a backup of what it replaces: a note left under the next name stops it.
    const auto at = std::chrono::system_clock::from_time_t(1773297901);
    pane->now = [at] { return at; };
    // With the clock fixed, the next backup's name is known in advance. A .json already lying
    // under that name makes the backup fail, and restore must then stop before it touches the
    // dictionary.
    test::writeFile(DictionaryBackups::directoryURL() / ("ja-" + DictionaryBackups::stamp(at) + ".json"), "{}");
    // Noted here so that the check measures this one failure, whatever the calls above have
    // counted.
    const int failuresBefore = saveFailures;
    EXPECT_FALSE(pane->restore(backup));
    EXPECT_EQ(saveFailures, failuresBefore + 1);
    EXPECT_EQ(test::readFile(file("ja")), proofFile);
}

// The contrast of a label as its card draws it, in the light appearance and in the dark one.
std::vector<double> contrastOnItsCard(QLabel& label) {
    // Walks up to the card because the card paints the background behind the label. A label
    // outside any card gives an empty result, which the caller catches by asking for two values.
    QWidget* card = label.parentWidget();
    while (card && !dynamic_cast<SettingsCard*>(card)) card = card->parentWidget();
    if (!card) return {};
    QWidget* pane = card->window();
    // The pane's present palette serves as the light one, and the dark one changes just the four
    // colours set here. The original is put back at the end, so later checks see the pane as it
    // was.
    const QPalette light = pane->palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x20));
    dark.setColor(QPalette::Base, QColor(0x28, 0x28, 0x2A));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    std::vector<double> contrasts;
    for (const QPalette& palette : {light, dark}) {
        pane->setPalette(palette);
        // Lets the widgets take in the new palette before the picture is made; otherwise the grab
        // could still show the old colours.
        QApplication::processEvents();
        // Grabs the label's area out of the card rather than the label alone, so the picture has
        // the background the text is really read against.
        contrasts.push_back(test::inkContrast(card->grab(QRect(label.mapTo(card, QPoint()), label.size())).toImage()));
    }
    pane->setPalette(light);
    return contrasts;
}

// What the table shows and the file does not hold is marked as not saved, with the reason: a file
// that does not read is never written, and once it reads again its words come first.
TEST_F(DictionaryPaneTest, AFileThatDoesNotReadIsNeverWrittenAndTheEditStays) {
    // A lone DF byte followed by a plain letter is not valid UTF-8. The literal is split because a
    // hex escape would otherwise take the following e as one more digit.
    store("ja", "Stra\xDF" "e\tstrasse\n");
    auto pane = makePane();
    EXPECT_TRUE(pane->entries.empty());
    EXPECT_TRUE(pane->unsavedRow->isVisible());
    EXPECT_EQ(pane->unsavedRow->titleLabel()->text().toStdString(), L10n::localized("dictation.settings.dictionary.unreadable"));
    EXPECT_EQ(pane->unsavedReason->text().toStdString(), L10n::localized("dictation.dictionary.error.unreadable"));
    pane->handleAdd();
    // The failure count of 1 comes from this commit: neither the failed load nor the blank row of
    // handleAdd counts, as a row without a correct word is not written.
    pane->commit("neu", SettingsDictionaryTab::correctColumn, 0);
    EXPECT_EQ(saveFailures, 1);
    EXPECT_EQ(pane->entries, (Entries{{"neu", "", true}}));
    EXPECT_EQ(test::readFile(file("ja")), "Stra\xDF" "e\tstrasse\n");
    // The title changes from "unreadable" to "unsaved" now that the table holds an edit, while the
    // reason stays the same: the file still cannot be read.
    EXPECT_EQ(pane->unsavedRow->titleLabel()->text().toStdString(), L10n::localized("dictation.settings.dictionary.unsaved"));
    EXPECT_EQ(pane->unsavedReason->text().toStdString(), L10n::localized("dictation.dictionary.error.unreadable"));

    store("ja", "Straße\tstrasse\n");  // mended by hand
    // Row 0 is "neu" when this is called. Before writing, the pane reads the mended file and puts
    // its entries first, so "neu" becomes row 1 and takes the 0 with it. The change must follow
    // the entry, not the row number, or Straße would be switched off.
    pane->toggleEnabled(0, false);
    EXPECT_EQ(test::readFile(file("ja")), "Straße\tstrasse\nneu\t\t0\n");
    EXPECT_EQ(pane->entries, (Entries{{"Straße", "strasse", true}, {"neu", "", false}}));
    EXPECT_FALSE(pane->unsavedRow->isVisible());
}

// A write that fails leaves the edit in the table, marked as not saved with the reason, until a
// write succeeds and carries it: a word the file cannot hold, a full disk, a folder that refuses.
TEST_F(DictionaryPaneTest, AnEditThatIsNotWrittenStaysShownAsNotSavedWithTheReason) {
    const std::string twoWords = "東京\tとうきょう\nabc\t\n";
    store("ja", twoWords);
    {
        auto pane = makePane();
        EXPECT_FALSE(pane->unsavedRow->isVisible());
        // A line that begins with # is read as a comment, so this word would be lost on the next
        // load. The edit is kept in the table and the file stays untouched.
        pane->commit("#tag", SettingsDictionaryTab::correctColumn, 1);
        EXPECT_EQ(pane->entries[1].correct, "#tag");
        EXPECT_TRUE(pane->unsavedRow->isVisible());
        EXPECT_EQ(pane->unsavedReason->text().toStdString(), L10n::localized("dictation.dictionary.error.unwritableWord"));
        EXPECT_EQ(test::readFile(file("ja")), twoWords);
        // Going back to the old word makes the table agree with the file again, and the mark goes
        // away.
        pane->commit("abc", SettingsDictionaryTab::correctColumn, 1);
        EXPECT_FALSE(pane->unsavedRow->isVisible());
    }
    const fs::path folder = file("ja").parent_path();
    for (const bool fullDisk : {true, false}) {
        SCOPED_TRACE(fullDisk ? "a full disk" : "a folder that refuses writes");
        // The order of these locals matters: disk is declared before the pane and so outlives it,
        // while locked comes after the pane and is released first.
        std::optional<test::SmallDisk> disk;
        if (fullDisk && !disk.emplace(folder).mounted) continue;  // not root: the refusing folder stands for it
        // Written after mounting, because the mounted disk covers the folder and its files. It
        // also resets the text that an earlier pass has changed.
        store("ja", twoWords);
        auto pane = makePane();
        std::optional<test::ReadOnlyFolder> locked;
        // The folder is made to fail only now, since storing the words and building the pane still
        // need it to work.
        if (fullDisk) disk->fill();
        else ASSERT_TRUE(locked.emplace(folder).refusesWrites);
        const int failures = saveFailures;

        // The result counts rows added to the table, not rows saved: 2 although the write fails.
        // Both rows go in one write, so there is one failure to report.
        EXPECT_EQ(pane->addRows("Go\tご\nRust\tらすと\n"), 2);
        EXPECT_EQ(saveFailures, failures + 1);
        EXPECT_EQ(pane->countLabel->text().toStdString(), L10n::localized("dictation.settings.dictionary.count", {"4"}));
        EXPECT_EQ(test::readFile(file("ja")), twoWords);
        EXPECT_TRUE(pane->unsavedRow->isVisible());
        EXPECT_EQ(pane->unsavedRow->titleLabel()->text().toStdString(), L10n::localized("dictation.settings.dictionary.unsaved"));
        // A full disk has a definite system message to compare with. For the refusing folder it is
        // enough that some reason is given.
        if (fullDisk) EXPECT_EQ(pane->unsavedReason->text().toStdString(), std::strerror(ENOSPC));
        else EXPECT_FALSE(pane->unsavedReason->text().isEmpty());
        for (QLabel* label : {pane->unsavedRow->titleLabel(), pane->unsavedReason}) {
            const std::vector<double> contrasts = contrastOnItsCard(*label);
            // An assertion rather than an expectation, since an empty result would let the loop
            // below pass without checking anything.
            ASSERT_EQ(contrasts.size(), 2u);
            for (double contrast : contrasts) EXPECT_GE(contrast, 4.5) << label->text().toStdString();
            // Checks that no text is cut off: a wrapping label can run out of height for its
            // width, a single-line one can be narrower than its text.
            if (label->wordWrap()) EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            else EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }

        if (fullDisk) disk->free();
        else locked.reset();
        pane->toggleEnabled(0, false);  // the next write carries every change
        EXPECT_FALSE(pane->unsavedRow->isVisible());
        EXPECT_EQ(test::readFile(file("ja")), "東京\tとうきょう\t0\nabc\t\nGo\tご\nRust\tらすと\n");
    }
}

// Changes the file could not take are never dropped by what comes after them: a word another part
// of the program writes, or the language pop-up, which stays until the changes are written.
TEST_F(DictionaryPaneTest, ChangesNotYetWrittenOutliveAnOutsideWriteAndALanguageSwitch) {
    store("ja", "東京\tとうきょう\nabc\t\n");
    auto pane = makePane();
    // Turns the saved abc into an edit that the file cannot take, so the table and the file now
    // differ in row 1.
    pane->commit("#tag", SettingsDictionaryTab::correctColumn, 1);
    ASSERT_TRUE(pane->unsavedRow->isVisible());

    store("ja", "東京\tとうきょう\nabc\t\nQuick\tくいっく\n");
    pane->reloadAfterOutsideChange("ja", DictionaryEntry{"Quick", "くいっく", true});
    // The file's entries come first, then what is unsaved. abc is back because the file still has
    // it, and the edit becomes an entry of its own at row 3 instead of replacing it.
    EXPECT_EQ(pane->entries, (Entries{{"東京", "とうきょう", true}, {"abc", "", true}, {"Quick", "くいっく", true}, {"#tag", "", true}}));
    EXPECT_TRUE(pane->unsavedRow->isVisible());
    EXPECT_EQ(pane->unsavedReason->text().toStdString(), L10n::localized("dictation.dictionary.error.unwritableWord"));

    pane->selectTargetLanguage("en");
    pane->handleTargetLanguage();
    // The pop-up goes back to ja and the config is not changed, because loading the other
    // dictionary would throw away the unsaved word.
    EXPECT_EQ(pane->selectedLanguage(), "ja");
    EXPECT_NE(Config::reload().dictionaryTargetLanguage, "en");
    EXPECT_EQ(pane->entries.back(), (DictionaryEntry{"#tag", "", true}));

    // Without the # the word can be written, and this write carries it to the file next to abc.
    // With nothing unsaved left, the same language switch then goes through.
    pane->commit("tag", SettingsDictionaryTab::correctColumn, 3);
    EXPECT_FALSE(pane->unsavedRow->isVisible());
    EXPECT_EQ(test::readFile(file("ja")), "東京\tとうきょう\nabc\t\nQuick\tくいっく\ntag\t\n");
    pane->selectTargetLanguage("en");
    pane->handleTargetLanguage();
    EXPECT_EQ(pane->selectedLanguage(), "en");
    EXPECT_EQ(Config::reload().dictionaryTargetLanguage, "en");
}

TEST_F(DictionaryPaneTest, OutsideWritesReloadTheShownLanguageAndRevealTheEntry) {
    store("ja", "a\t\nb\t\n");
    auto pane = makePane();
    pane->beginAdding("ぶどう");
    store("en", "x\t\n");
    // A change to a language that is not shown is ignored: the table keeps a, b and the unfinished
    // row.
    pane->reloadAfterOutsideChange("en", DictionaryEntry{"x", "", true});
    EXPECT_EQ(pane->entries.size(), 3u);
    store("ja", "a\t\nb\t\nQuick\tくいっく\n");
    pane->search->setText("a");
    // The region is dropped here too, so ja_JP counts as the shown language.
    pane->reloadAfterOutsideChange("ja_JP", DictionaryEntry{"Quick", "くいっく", true});
    EXPECT_EQ(pane->entries, (Entries{{"a", "", true}, {"b", "", true}, {"Quick", "くいっく", true}, {"", "ぶどう", true}}));
    // The unfinished row moves from 2 to 3 as the new entry is placed before it, and its pending
    // index moves along.
    EXPECT_EQ(pane->pendingIndices, std::set<int>{3});
    EXPECT_EQ(pane->search->text().toStdString(), "");  // the filter hid it
    EXPECT_EQ(selected(*pane), std::set<int>{2});
    // The flash that points out the new row is a child of the table's viewport, so it is looked
    // for there.
    EXPECT_NE(pane->table->viewport()->findChild<SettingsDictionaryFlash*>(), nullptr);
}

TEST_F(DictionaryPaneTest, TheLearningSwitchIsStored) {
    auto pane = makePane();
    EXPECT_TRUE(pane->learnFromCorrections->isChecked());
    pane->learnFromCorrections->setChecked(false);
    pane->handleLearnFromCorrections();
    EXPECT_FALSE(Config::reload().learnFromCorrections);
    // One change in all, for loading the values, unticking the box and calling the handler:
    // loading must not be reported as a change by the user.
    EXPECT_EQ(changes, 1);
}

TEST_F(DictionaryPaneTest, AHugeDictionaryLoads) {
    // One word of a mebibyte comes first, so a single very long line is tested as well as a great
    // many short ones.
    std::string text(1024 * 1024, 'w');
    text += "\tlong\n";
    for (int i = 0; i < 50000; ++i) text += "word" + std::to_string(i) + "\tmisheard" + std::to_string(i) + "\n";
    store("ja", text);
    auto pane = makePane();
    EXPECT_EQ(pane->table->model()->rowCount(), 50001);
    pane->search->setText("word4999");
    // The matches are word4999 itself and word49990 to word49999, eleven in all.
    EXPECT_EQ(pane->table->model()->rowCount(), 11);
    EXPECT_TRUE(pane->reviewNoticeRow->isHidden());
}

TEST_F(DictionaryPaneTest, TheReviewSheetReportsTheCheckedFindingsWithTheirOptions) {
    // Rows 0 and 1 are equal. Rows 2 and 3 have different words for the same sound, once in
    // hiragana and once in katakana. Row 4 is a single character. The findings come in that order.
    const DictionaryDocument document{{}, Entries{{"Ubuntu", "ウブントゥ"}, {"Ubuntu", "ウブントゥ"}, {"東京", "とうきょう"},
                                                  {"東京都", "トウキョウ"}, {"円", "え"}}};
    const auto found = DictionaryReview::findings(document, {});
    ASSERT_EQ(found.size(), 3u);  // duplicate, clash, single character
    DictionaryReviewSheet sheet(found, "ja");
    EXPECT_EQ(sheet.boxes.size(), 3u);
    EXPECT_TRUE(sheet.boxes[0]->isChecked() && sheet.boxes[1]->isChecked());
    EXPECT_FALSE(sheet.boxes[2]->isChecked());  // a caution starts unchecked
    // A finding with a single remedy has no radio buttons; the clash offers two, one of which must
    // be chosen.
    EXPECT_EQ(sheet.radios[0].size(), 0u);
    ASSERT_EQ(sheet.radios[1].size(), 2u);
    EXPECT_EQ(sheet.applyButton->text().toStdString(), L10n::localized("dictation.settings.dictionary.review.apply", {"2"}));
    EXPECT_EQ(sheet.boxes[0]->accessibleName().toStdString(), DictionaryReviewSheet::text(found[0]).first);
    EXPECT_NE(DictionaryReviewSheet::text(found[0]).first.find("Ubuntu \u2190 ウブントゥ"), std::string::npos);
    sheet.toggle(0);
    sheet.toggle(1);
    // With nothing checked there is nothing to apply, so the button is disabled.
    EXPECT_FALSE(sheet.applyButton->isEnabled());
    sheet.radios[1][1]->click();  // choosing an option checks its finding
    EXPECT_TRUE(sheet.boxes[1]->isChecked());
    // An index past the last finding is ignored.
    sheet.toggle(7);
    std::vector<std::optional<DictionaryReviewSheet::Choices>> finished;
    // The sheet reports through onFinish: a list of choices when applied, an empty optional when
    // cancelled. The list holds just the checked findings, here the clash with its second option.
    sheet.onFinish = [&](std::optional<DictionaryReviewSheet::Choices> choices) { finished.push_back(choices); };
    sheet.handleApply();
    sheet.handleCancel();  // the sheet finishes once
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(finished[0]);
    ASSERT_EQ(finished[0]->size(), 1u);
    EXPECT_EQ(finished[0]->at(0).finding, found[1]);
    EXPECT_EQ(finished[0]->at(0).option, 1);

    // A new sheet is needed because the first has finished and reports nothing more. QDialog calls
    // reject() on Escape, so this follows the same path as the key.
    DictionaryReviewSheet cancelled(found, "ja");
    cancelled.onFinish = [&](std::optional<DictionaryReviewSheet::Choices> choices) { finished.push_back(choices); };
    cancelled.window->reject();  // Escape
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_FALSE(finished[1]);
}

TEST_F(DictionaryPaneTest, FindingTextsNameTheirArguments) {
    using DictionaryReview::Kind;
    // Built by hand as kind, rows, entries and options. Clearing the misheard text leaves the word
    // in the dictionary as a plain hint, and the wording says so.
    DictionaryReview::Finding doesNothing{Kind::doesNothing, {0}, {{"abc", "abc"}}, {{"", {DictionaryReview::Edit::setMisheard(0, "")}}}};
    EXPECT_EQ(DictionaryReviewSheet::effect(doesNothing), L10n::localized("dictation.settings.dictionary.review.effect.toHint"));
    EXPECT_EQ(DictionaryReviewSheet::donePhrase(doesNothing, 0), L10n::localized("dictation.settings.dictionary.review.done.toHint", {"abc"}));
    // Same kind, other edit: the texts now speak of removing, so they are chosen by what the
    // option does and not by the kind alone.
    doesNothing.options[0].edits = {DictionaryReview::Edit::remove(0)};
    EXPECT_EQ(DictionaryReviewSheet::effect(doesNothing), L10n::localized("dictation.settings.dictionary.review.effect.remove.one", {"1"}));
    EXPECT_EQ(DictionaryReviewSheet::donePhrase(doesNothing, 0),
              L10n::localized("dictation.settings.dictionary.review.done.removeSame", {"abc \u2190 abc"}));
    // Kotlin is to replace a heard "Go", yet Go is a word of the dictionary itself. Option 0 keeps
    // Go, option 1 turns it into Kotlin.
    const auto chain = DictionaryReview::findings({{}, {{"Kotlin", "Go"}, {"Go", ""}}}, {}).at(0);
    EXPECT_EQ(DictionaryReviewSheet::radioTitle(chain, 0),
              L10n::localized("dictation.settings.dictionary.review.option.keep", {"Go", "Kotlin \u2190 Go"}));
    EXPECT_EQ(DictionaryReviewSheet::radioTitle(chain, 1), L10n::localized("dictation.settings.dictionary.review.option.chainAlign", {"Kotlin"}));
    EXPECT_EQ(DictionaryReviewSheet::donePhrase(chain, 1),
              L10n::localized("dictation.settings.dictionary.review.done.chainAlign", {"Go", "Kotlin"}));
    // An option that does not exist leaves its name empty in the phrase instead of reading past
    // the end of the list.
    EXPECT_EQ(DictionaryReviewSheet::donePhrase(chain, 5), L10n::localized("dictation.settings.dictionary.review.done.chainAlign", {"Go", ""}));
    // With no misheard text the pair is just the word, without the arrow.
    EXPECT_EQ(DictionaryReviewSheet::pair({"東京", ""}), "東京");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
