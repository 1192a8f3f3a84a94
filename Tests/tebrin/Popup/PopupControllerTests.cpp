// The popup's list on a real store, built offscreen: the order, the query and the cells' highlight
// ranges, the two filters, the empty states, the selection kept across a history change and the
// steps through the timeline, and the panel built ahead of its first opening.
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Platform/fake/MemoryPreferencesStore.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/History.h"
#include "tebrin/History/HistoryLine.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/ui/HistoryListView.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/HomeFirstSteps.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Range = SearchHighlight::Range;

class PopupControllerTest : public ::testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::TempDir home;
    test::TempDir scratch;
    FakeFrontmostApplication frontmost;
    ManualMainQueue main;
    MemoryPreferencesStore defaults;
    std::unique_ptr<History> history;
    std::unique_ptr<PopupController> popup;

    // Rows oldest first; the popup lists the newest first.
    void open(const std::vector<ClipEntry>& rows) {
        std::string lines;
        for (const auto& row : rows) HistoryLine::encode(row, lines);
        test::writeFile(home / "history.jsonl", lines);
        History::Options options;
        options.dataFolder = home.path();
        options.scratchDir = scratch.path();
        options.settings = [] { return History::Settings{}; };
        options.owner = [] { return std::string("owner-1"); };
        options.pinSyncFolderSet = [] { return false; };
        history = std::make_unique<History>(options);
        popup = std::make_unique<PopupController>(PopupController::Services{*history, frontmost, main, &defaults, {}, {}, {}});
    }

    static ClipEntry text(const std::string& text, int64_t tsms, bool dictation = false, const char* pinName = nullptr) {
        ClipEntry row;
        row.kind = "text";
        row.text = text;
        row.cid = ContentID::text(text);
        row.tsms = tsms;
        row.owner = MachineIdentity::owner();  // this machine: no label before the content
        row.uid = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(tsms).size(), '0') + std::to_string(tsms);
        if (dictation) row.bundleId = "jp.varnoli.app";
        if (pinName) {
            row.pin = ClipEntry::Pin{};
            row.pin->displayName = pinName;
            row.pin->key = std::string("k-") + pinName;
            row.pin->rev = 1;
            row.pin->pos = "a";
        }
        return row;
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> texts;
        for (const auto& row : popup->rows()) texts.push_back(row.text.value_or(""));
        return texts;
    }
    void type(const std::string& query) {
        popup->searchField()->setText(QString::fromStdString(query));
        emit popup->searchField()->textEdited(popup->searchField()->text());
    }
    std::vector<Range> highlights(int row) const { return popup->listModel()->cell(row)->label.highlights; }
};

TEST_F(PopupControllerTest, ListsNewestFirstAndHighlightsExactlyWhatTheQueryMatched) {
    open({text("Grüße aus München", 1000), text("ＦＵＬＬ ｗｉｄｔｈ text", 2000), text("カタカナ の メモ", 3000),
          text("dictated words", 4000, true), text("plain newest", 5000)});
    popup->show();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(listed(), (std::vector<std::string>{"plain newest", "カタカナ の メモ", "ＦＵＬＬ ｗｉｄｔｈ text",
                                                  "Grüße aus München"}));
    EXPECT_EQ(popup->selectedRow(), 0);

    struct Case {
        std::string query, row;
        std::vector<Range> ranges;
    };
    const std::vector<Case> cases = {
        {"munchen", "Grüße aus München", {{10, 7}}},
        {"MÜNCHEN aus", "Grüße aus München", {{6, 3}, {10, 7}}},
        {"full", "ＦＵＬＬ ｗｉｄｔｈ text", {{0, 4}}},
        {"ｗｉｄｔｈ", "ＦＵＬＬ ｗｉｄｔｈ text", {{5, 5}}},
        {"ｶﾀｶﾅ", "カタカナ の メモ", {{0, 4}}},
        {"メモ", "カタカナ の メモ", {{7, 2}}},
    };
    for (const auto& c : cases) {
        type(c.query);
        ASSERT_EQ(listed(), std::vector<std::string>{c.row}) << c.query;
        EXPECT_EQ(highlights(0), c.ranges) << c.query;
        EXPECT_EQ(popup->searchWords(), ClipEntry::searchTerms(c.query));
    }
    type("nothing like this");
    EXPECT_TRUE(popup->rows().empty());
    EXPECT_FALSE(popup->emptyState()->isHidden());
    EXPECT_EQ(popup->emptyLabel()->text().toStdString(), L10n::localized("popup.historyList.empty"));
    EXPECT_FALSE(popup->emptyPictureIsNothingRecorded());
    type("");
    EXPECT_EQ(popup->rows().size(), 4u);
    EXPECT_TRUE(popup->emptyState()->isHidden());
}

TEST_F(PopupControllerTest, TheTwoFiltersExcludeEachOtherAndShowTheirEmptyTexts) {
    open({text("snippet body", 1000, false, "snip"), text("spoken", 2000, true), text("copied", 3000)});
    popup->show();
    EXPECT_EQ(listed(), (std::vector<std::string>{"copied", "snippet body"}));
    EXPECT_EQ(popup->listModel()->cell(1)->label.text, "snip  \u2014  snippet body");

    popup->dictationFilterButton()->click();
    EXPECT_EQ(listed(), std::vector<std::string>{"spoken"});
    popup->pinFilterButton()->click();
    EXPECT_FALSE(popup->dictationFilterOn());
    EXPECT_EQ(listed(), std::vector<std::string>{"snippet body"});
    EXPECT_TRUE(popup->listModel()->cell(0)->isPinned);
    popup->dictationFilterButton()->click();
    EXPECT_FALSE(popup->pinFilterOn());

    type("copied");  // no dictation has it
    EXPECT_TRUE(popup->rows().empty());
    EXPECT_EQ(popup->emptyLabel()->text().toStdString(), L10n::localized("popup.historyList.empty"));

    // Each opening starts unfiltered, with the query kept only while the popup still counted as open.
    popup->window()->close();
    popup->show();
    EXPECT_FALSE(popup->dictationFilterOn());
    EXPECT_EQ(popup->searchField()->text(), "");
    EXPECT_EQ(popup->rows().size(), 2u);
}

// A long history opens with the cells of the rows on screen only, and a closed popup keeps none of
// the rows, their search texts or cells: the next opening lists the history afresh.
TEST_F(PopupControllerTest, ALongHistoryMakesTheCellsOnScreenOnlyAndAClosedPopupKeepsNoRows) {
    std::vector<ClipEntry> rows;
    for (int i = 0; i < 900; ++i) rows.push_back(text("row " + std::to_string(i), 1000 + i));
    open(rows);
    popup->show();
    ASSERT_FALSE(popup->window()->grab().isNull());  // drawn
    EXPECT_EQ(popup->listModel()->rowCount(), 900);
    EXPECT_GT(popup->listModel()->madeCells(), 0u);
    EXPECT_LT(popup->listModel()->madeCells(), 100u);
    type("row 899");
    EXPECT_EQ(listed(), std::vector<std::string>{"row 899"});
    EXPECT_GE(popup->searchKeysRoom(), 900u);

    popup->window()->close();
    main.runPending();
    EXPECT_TRUE(popup->rows().empty());
    EXPECT_EQ(popup->searchKeysRoom(), 0u);  // not even the room for them
    EXPECT_EQ(popup->listModel()->rowCount(), 0);
    EXPECT_EQ(popup->listModel()->madeCells(), 0u);
    // Its view let go of the last layout and is the list it was made as.
    HistoryListView* view = popup->tableView();
    EXPECT_EQ(view->viewMode(), QListView::ListMode);
    EXPECT_EQ(view->flow(), QListView::TopToBottom);
    EXPECT_EQ(view->movement(), QListView::Static);
    EXPECT_FALSE(view->isWrapping());
    EXPECT_FALSE(view->dragEnabled());
    EXPECT_TRUE(view->uniformItemSizes());
    history->add(text("copied while closed", 5000));
    popup->show();
    EXPECT_EQ(popup->rows().size(), 901u);
    EXPECT_EQ(popup->listModel()->cell(0)->label.text, "copied while closed");
    const QRect first = view->visualRect(popup->listModel()->index(0, 0));
    const QRect second = view->visualRect(popup->listModel()->index(1, 0));
    EXPECT_EQ(second.left(), first.left());  // one below the other
    EXPECT_GE(second.top(), first.bottom());
    type("row 123");
    EXPECT_EQ(listed(), std::vector<std::string>{"row 123"});
}

TEST_F(PopupControllerTest, EmptyHistoryAndEmptyFiltersSayWhy) {
    open({});
    popup->show();
    EXPECT_FALSE(popup->emptyState()->isHidden());
    EXPECT_TRUE(popup->emptyPictureIsNothingRecorded());
    EXPECT_EQ(popup->emptyLabel()->text().toStdString(), L10n::localized("popup.historyList.empty"));
    popup->pinFilterButton()->click();
    EXPECT_EQ(popup->emptyLabel()->text().toStdString(), L10n::localized("popup.historyList.emptyPins"));
    EXPECT_FALSE(popup->emptyPictureIsNothingRecorded());
    popup->dictationFilterButton()->click();
    EXPECT_EQ(popup->emptyLabel()->text().toStdString(), L10n::localized("popup.historyList.emptyDictation"));
}

TEST_F(PopupControllerTest, AHistoryChangeKeepsTheSelectedRowByContent) {
    open({text("old", 1000), text("middle", 2000), text("pinned newest", 3000, false, "p")});
    popup->show();
    popup->tableView()->setCurrentIndex(popup->listModel()->index(2, 0));  // "old"
    ASSERT_EQ(popup->selectedRow(), 2);
    // Removing the pinned row tells the observers; the reload arrives through the main queue.
    ASSERT_TRUE(history->remove(popup->rows()[0]));
    EXPECT_EQ(popup->rows().size(), 3u);  // not yet reloaded
    main.runPending();
    ASSERT_EQ(listed(), (std::vector<std::string>{"middle", "old"}));
    EXPECT_EQ(popup->selectedRow(), 1);
}

// Ten thousand rows are listed without a copy of any: the popup's rows are the history's own, a
// star it sets changes only its own copy of that row, and a closed popup holds none of them, not
// even after a history change.
TEST_F(PopupControllerTest, ListsTheHistorysOwnRowsAndHoldsNoneOnceClosed) {
    open({text("old", 1000), text("pinned", 2000, false, "p"), text("newest", 3000)});
    popup->show();
    const auto listing = history->snapshot();
    ASSERT_EQ(popup->rows().size(), 3u);
    for (size_t i = 0; i < listing->size(); ++i) EXPECT_EQ(&popup->rows()[i], (*listing)[i].get()) << i;
    type("old");
    ASSERT_EQ(listed(), std::vector<std::string>{"old"});
    EXPECT_EQ(&popup->rows()[0], listing->back().get());
    type("");
    popup->togglePin(0);
    EXPECT_TRUE(popup->rows()[0].pin.has_value());
    EXPECT_FALSE((*listing)[0]->pin.has_value());  // the listing taken before is as it was
    EXPECT_TRUE(history->isPinned(popup->rows()[0]));

    popup->window()->close();
    main.runPending();
    EXPECT_TRUE(popup->rows().empty());
    ASSERT_TRUE(history->remove(history->recent().back()));
    main.runPending();
    EXPECT_TRUE(popup->rows().empty());
    popup->show();
    EXPECT_EQ(listed(), (std::vector<std::string>{"newest", "pinned"}));
}

TEST_F(PopupControllerTest, SteppingThroughTimeFromASearchShowsTheTimelineUntilTheQueryChanges) {
    open({text("alpha", 1000), text("beta", 2000), text("gamma", 3000)});
    popup->show();
    type("beta");
    ASSERT_EQ(listed(), std::vector<std::string>{"beta"});
    popup->moveAlongTimeAxis(+1);
    EXPECT_TRUE(popup->filterSuspended());
    EXPECT_EQ(listed(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
    EXPECT_EQ(popup->selectedRow(), 2);
    popup->moveAlongTimeAxis(+1);  // past the end: nothing
    EXPECT_EQ(popup->selectedRow(), 2);
    type("beta");
    EXPECT_FALSE(popup->filterSuspended());
    EXPECT_EQ(listed(), std::vector<std::string>{"beta"});
}

TEST_F(PopupControllerTest, TheFrameTheUserLeftIsRememberedRelativeToTheScreen) {
    open({text("row", 1000)});
    popup->show();
    EXPECT_TRUE(defaults.value(PopupController::savedFrameKey).is_null());  // placing it saves nothing
    popup->window()->move(popup->window()->pos() + QPoint(40, 30));
    auto saved = RelativeWindowFrame::read(defaults, PopupController::savedFrameKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width, PopupController::contentWidth);
    popup->window()->close();
    QPoint moved = popup->window()->pos();
    popup->show();
    EXPECT_EQ(popup->window()->pos(), moved);
    popup->resetSavedFrame();
    EXPECT_FALSE(RelativeWindowFrame::read(defaults, PopupController::savedFrameKey));
}

// The panel is built ahead while the program is idle after its start: building it shows nothing,
// counts as no use, remembers no frame and keeps no rows; the first opening shows that same panel
// with the settings as they are at that moment.
TEST_F(PopupControllerTest, ThePanelBuiltAheadIsTheOneShownWithTheSettingsOfItsOpening) {
    test::ScopedEnv settings{"XDG_CONFIG_HOME", (scratch.path() / "settings").string()};
    Config::forgetDomain();
    open({text("spoken", 1000, true), text("copied", 2000)});
    popup->prepare();
    AppPanel* panel = popup->window();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(popup->isOpen());
    main.runPending();
    EXPECT_TRUE(popup->rows().empty());
    EXPECT_EQ(popup->listModel()->madeCells(), 0u);
    EXPECT_TRUE(HomeFirstSteps::used(defaults).empty());
    EXPECT_TRUE(defaults.value(PopupController::savedFrameKey).is_null());

    Config changed = Config::current();
    ASSERT_TRUE(changed.separateDictationHistory);
    changed.separateDictationHistory = false;
    changed.pinFilterKeyCode = 35;  // P
    changed.pinFilterModifiers = 0x1000 | 0x800;
    ASSERT_TRUE(changed.save());
    popup->prepare();  // built already: nothing new
    EXPECT_EQ(popup->window(), panel);

    popup->show();
    EXPECT_EQ(popup->window(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(listed(), (std::vector<std::string>{"copied", "spoken"}));
    EXPECT_EQ(popup->pinFilterButton()->toolTip().toStdString(),
              L10n::localized("popup.header.pinFilter.tip", {HotKey::combinationText(35, 0x1000 | 0x800)}));
    EXPECT_NE(HotKey::combinationText(35, 0x1000 | 0x800),
              HotKey::combinationText(Config().pinFilterKeyCode, Config().pinFilterModifiers));
    // The first use is marked once the panel has been drawn.
    EXPECT_TRUE(test::eventually([&] {
        QApplication::processEvents();
        main.runPending();
        return HomeFirstSteps::used(defaults) == std::set<HomeFirstSteps::Step>{HomeFirstSteps::Step::history};
    }));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
