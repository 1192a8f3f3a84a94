// The sticky-notes pane on the offscreen platform: its stores and what they enable, the number
// rows' clamping, the key row it borrows from the keys pane, and the trash line with the reopen
// and delete buttons driven through the owner's callbacks.
#include "tebrin/Dictation/Settings/ui/SettingsStickyNotesTab.h"

#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Brindlex/ChangeNotice.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;

// Qt emits activated only when the user picks an item, so setCurrentIndex alone would not look
// like a pick. The helper emits it by hand, after the index is already the new one.
void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// setText does not emit editingFinished, which Qt sends on Return or when focus leaves the field.
// Emitting it here commits the typed text.
void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
}

class StickyNotesPaneTest : public testing::Test {
public:
    // Declared first so that it is built before the pane and destroyed after it: widgets may exist
    // only while a QApplication does.
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    std::unique_ptr<SettingsStickyNotesTab> pane;
    int changes = 0;
    // The owner's trash: a count, and what the pane asked of it.
    int closed = 0, emptied = 0, restored = 0;
    std::vector<std::pair<QString, QString>> asked;
    std::function<void(bool)> answer;

    // Stores the settings before the pane loads them, and sets the callbacks before loadValues so
    // that the first load already sees the owner. A second call replaces the pane but does not
    // reset the counters or the recorded questions.
    void make(const json& stored = json::object(), bool showsKey = true) {
        domain.store(stored);
        pane = std::make_unique<SettingsStickyNotesTab>(showsKey);
        pane->onChange = [this] { ++changes; };
        pane->trashCount = [this] { return closed; };
        pane->onEmptyTrash = [this] {
            ++emptied;
            closed = 0;
        };
        pane->onRestoreTrash = [this] {
            ++restored;
            // Three closed notes become 1, and 1 becomes 0 rather than -1.
            closed = std::max(0, closed - 2);  // a board with room for two
        };
        // The reply is held instead of called, so a test can look at the state while the question
        // is still open. A later question overwrites the earlier reply.
        pane->confirmDeletion = [this](const QString& message, const QString& detail, std::function<void(bool)> reply) {
            asked.push_back({message, detail});
            answer = std::move(reply);
        };
        pane->loadValues(settingsForPanes());
    }
    std::string trashLine() const { return pane->trashCaption->text().toStdString(); }
};

TEST_F(StickyNotesPaneTest, EachControlStoresItsSettingAndTheModeEnablesAlsoInsert) {
    make({{"sticky_also_insert", true}});
    EXPECT_EQ(pane->modePopUp->currentIndex(), 0);
    EXPECT_FALSE(pane->alsoInsert->isEnabled());
    EXPECT_TRUE(pane->alsoInsert->isChecked());  // kept while disabled
    choose(pane->modePopUp, 1);
    EXPECT_EQ(domain.stored()["sticky_mode"], "auto");
    EXPECT_TRUE(pane->alsoInsert->isEnabled());
    EXPECT_TRUE(pane->alsoInsert->isChecked());
    pane->alsoInsert->click();
    EXPECT_FALSE(domain.stored().contains("sticky_also_insert"));  // the default is not kept
    choose(pane->colorPopUp, 2);
    EXPECT_EQ(domain.stored()["sticky_default_color_preset"], "light");
    choose(pane->modePopUp, 2);
    EXPECT_EQ(domain.stored()["sticky_mode"], "always");
    // Two mode picks, one click and one colour pick. Loading adds nothing, although onChange was
    // already set when make loaded the values.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(SettingsStickyNotesTab::stickyModeTitles().size(), 3u);
}

TEST_F(StickyNotesPaneTest, NumbersAreShownAndStoredWithinTheirRanges) {
    // Both numbers lie outside their ranges: 900 is shown as 200 and 10 as 40.
    make({{"sticky_max_count", 900}, {"sticky_opacity_percent", 10}, {"sticky_mode", "always"}});
    EXPECT_EQ(pane->maxCount->field->text(), "200");
    EXPECT_EQ(pane->opacity->field->text(), "40");
    const struct {
        VarnoliNumberRow* row;
        const char* typed;
        const char* key;
        // The value expected both in the settings and back in the field. The same 35 is kept as a
        // count but raised to 40 as an opacity.
        int stored;
    } cases[] = {{pane->maxCount.get(), "0", "sticky_max_count", 1},
                 {pane->maxCount.get(), "500", "sticky_max_count", 200},
                 {pane->maxCount.get(), "35", "sticky_max_count", 35},
                 {pane->opacity.get(), "35", "sticky_opacity_percent", 40},
                 {pane->opacity.get(), "95", "sticky_opacity_percent", 95}};
    for (const auto& c : cases) {
        type(c.row->field, c.typed);
        EXPECT_EQ(domain.stored()[c.key], c.stored) << c.typed;
        EXPECT_EQ(c.row->field->text().toInt(), c.stored) << c.typed;
    }
    // Starts from the 95 that the last case left, so reordering the cases changes the result
    // expected here.
    pane->opacity->stepper->stepBy(-1);
    EXPECT_EQ(domain.stored()["sticky_opacity_percent"], 90);
}

TEST_F(StickyNotesPaneTest, AnUnknownColourSelectsTheFirstPresetWithoutWritingIt) {
    // Loading only falls back in what it shows; the stored name must survive until the user picks
    // a colour.
    make({{"sticky_default_color_preset", "purple"}});
    EXPECT_EQ(pane->colorPopUp->currentIndex(), 0);
    EXPECT_EQ(domain.stored()["sticky_default_color_preset"], "purple");
}

TEST_F(StickyNotesPaneTest, TheKeyRowIsTheKeysPanesRowForTheStickyNoteCommand) {
    make();
    ASSERT_TRUE(pane->keys);
    // A reference into the current pane, dead once the second make replaces that pane.
    const auto& sticky = pane->keys->stickyRows;
    ASSERT_FALSE(sticky.empty());
    EXPECT_TRUE(pane->view()->isAncestorOf(sticky.front()->popUp));
    make({}, false);
    EXPECT_FALSE(pane->keys);
}

TEST_F(StickyNotesPaneTest, TheTrashLineFollowsTheBoardAndItsButtonsAskTheOwner) {
    make();
    EXPECT_FALSE(pane->emptyTrashButton->isEnabled());
    EXPECT_FALSE(pane->restoreTrashButton->isEnabled());
    EXPECT_NE(trashLine().find('0'), std::string::npos);
    pane->emptyTrashButton->click();  // disabled, and nothing to delete
    EXPECT_TRUE(asked.empty());

    // A note closed elsewhere: the board's notice raises the count without a reload.
    ChangeNotice board;
    // Changing the count alone does not redraw the line; the post runs stickyBoardDidChange, which
    // asks trashCount again.
    pane->boardObserver = board.observe([&] { pane->stickyBoardDidChange(); });
    closed = 3;
    board.post();
    EXPECT_NE(trashLine().find('3'), std::string::npos) << trashLine();
    EXPECT_TRUE(pane->emptyTrashButton->isEnabled());

    // Reopening goes as far as the board allows.
    pane->restoreTrashButton->click();
    EXPECT_EQ(restored, 1);
    EXPECT_NE(trashLine().find('1'), std::string::npos) << trashLine();

    // Deleting asks first; cancelling keeps the notes, confirming deletes them once.
    pane->emptyTrashButton->click();
    ASSERT_EQ(asked.size(), 1u);
    // The detail text names the one note left after reopening two of three.
    EXPECT_NE(asked[0].second.toStdString().find('1'), std::string::npos);
    answer(false);
    EXPECT_EQ(emptied, 0);
    pane->emptyTrashButton->click();
    answer(true);
    EXPECT_EQ(emptied, 1);
    // The line and the button follow the confirmed deletion without another post from the board.
    EXPECT_NE(trashLine().find('0'), std::string::npos);
    EXPECT_FALSE(pane->emptyTrashButton->isEnabled());
}

TEST_F(StickyNotesPaneTest, WithoutAnOwnerTheTrashIsEmptyAndWithoutAWindowNothingIsAsked) {
    make();
    // An empty callback counts as no closed notes.
    pane->trashCount = {};
    pane->refreshTrash();
    EXPECT_FALSE(pane->restoreTrashButton->isEnabled());
    closed = 2;
    pane->trashCount = [this] { return closed; };
    pane->confirmDeletion = {};
    // Called directly because the button is still disabled from the refresh above and would
    // swallow a click. With two notes closed, an empty trash is not what stops the deletion.
    pane->handleEmptyTrash();  // the pane stands in no window: no sheet, nothing deleted
    EXPECT_EQ(emptied, 0);
}

TEST_F(StickyNotesPaneTest, TheResetPlanRestoresTheStickySettingsAndReloadsThePane) {
    make({{"sticky_mode", "always"}, {"sticky_max_count", 7}, {"hotkey_sticky", "ctrl+alt+n"}, {"sounds", false}});
    EXPECT_EQ(pane->maxCount->field->text(), "7");
    auto plan = pane->resetPlan();
    ASSERT_TRUE(plan);
    plan->apply(false);
    // Comparing the whole object shows that the plan removes the sticky keys, the hotkey included,
    // instead of writing defaults, and leaves the unrelated setting alone.
    EXPECT_EQ(domain.stored(), (json{{"sounds", false}}));
    EXPECT_EQ(pane->maxCount->field->text(), "20");
    EXPECT_EQ(pane->modePopUp->currentIndex(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
