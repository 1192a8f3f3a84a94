// The popup's row actions, menus, editors and preview on a real store, built offscreen.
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
#include "tebrin/Popup/ui/HistoryListView.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Desktop/ui/AppWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

class PopupRowActionsTest : public ::testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::TempDir home;
    test::TempDir scratch;
    FakeFrontmostApplication frontmost;
    ManualMainQueue main;
    MemoryPreferencesStore defaults;
    std::unique_ptr<History> history;
    std::unique_ptr<PopupController> popup;
    std::vector<std::function<void()>> decodes;  // background work held until the test runs it

    void open(const std::vector<ClipEntry>& rows) {
        std::string lines;
        for (const auto& row : rows) HistoryLine::encode(row, lines);
        test::writeFile(home / "history.jsonl", lines);
        History::Options options;
        options.dataFolder = home.path();
        options.scratchDir = scratch.path();
        options.settings = [] { return History::Settings{}; };
        options.owner = [] { return MachineIdentity::owner(); };
        options.pinSyncFolderSet = [] { return false; };
        history = std::make_unique<History>(options);
        popup = std::make_unique<PopupController>(PopupController::Services{*history, frontmost, main, &defaults, {}, {}, {}});
        popup->rowServices.blobsDir = home / "blobs";
        popup->rowServices.background = [this](std::function<void()> work) { decodes.push_back(std::move(work)); };
        popup->show();
    }

    static ClipEntry text(const std::string& text, int64_t tsms, const char* pinName = nullptr) {
        ClipEntry row;
        row.kind = "text";
        row.text = text;
        row.cid = ContentID::text(text);
        row.tsms = tsms;
        row.owner = MachineIdentity::owner();
        row.uid = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(tsms).size(), '0') + std::to_string(tsms);
        if (pinName) {
            row.pin = ClipEntry::Pin{};
            if (*pinName) row.pin->displayName = pinName;
            row.pin->key = std::string("k-") + std::to_string(tsms);
            row.pin->rev = 1;
            row.pin->pos = "a" + std::to_string(tsms);
        }
        return row;
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> texts;
        for (const auto& row : popup->rows()) texts.push_back(row.text.value_or(""));
        return texts;
    }
    void select(const std::vector<int>& rows) {
        auto* selection = popup->tableView()->selectionModel();
        for (size_t i = 0; i < rows.size(); ++i)
            selection->setCurrentIndex(popup->listModel()->index(rows[i], 0),
                                       i == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
    }
    // The open confirmation sheet, answered; false when none is open.
    bool answer(bool confirm, std::string* title = nullptr) {
        for (QMessageBox* box : popup->window()->findChildren<QMessageBox*>()) {
            if (!box->isVisible()) continue;
            if (title) *title = box->text().toStdString();
            auto buttons = box->buttons();
            for (QAbstractButton* b : buttons)
                if ((box->buttonRole(b) == QMessageBox::DestructiveRole || box->buttonRole(b) == QMessageBox::AcceptRole) == confirm) {
                    b->click();
                    return true;
                }
        }
        return false;
    }
};

TEST_F(PopupRowActionsTest, DeletingManyAsksThenSelectsTheNearestRow) {
    open({text("a", 1000), text("b", 2000, "pinned b"), text("c", 3000), text("d", 4000)});
    ASSERT_EQ(listed(), (std::vector<std::string>{"d", "c", "b", "a"}));
    popup->deleteRow(0);  // one row: no question
    EXPECT_EQ(listed(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(popup->selectedRow(), 0);

    select({1, 2});
    popup->handleDelete();
    std::string title;
    ASSERT_TRUE(answer(false, &title));
    EXPECT_EQ(title, L10n::localized("popup.deleteMany.title", {int64_t(2)}));
    EXPECT_EQ(listed().size(), 3u);  // declined
    select({1, 2});
    popup->handleDelete();
    ASSERT_TRUE(answer(true));
    EXPECT_EQ(listed(), std::vector<std::string>{"c"});
    EXPECT_EQ(popup->selectedRow(), 0);  // the nearest that is left
    popup->deleteRow(0);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(popup->selectedRow(), -1);
}

TEST_F(PopupRowActionsTest, ANamedFavouriteAsksBeforeItIsUnpinnedAnUnnamedOneDoesNot) {
    open({text("named", 1000, "Signature"), text("plain pin", 2000, "")});
    int done = 0;
    popup->togglePin(0, [&] { ++done; });  // "plain pin": at once
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(history->isPinned(popup->rows()[0]));
    popup->togglePin(1, [&] { ++done; });
    EXPECT_EQ(done, 1);  // waiting for the answer
    ASSERT_TRUE(answer(false));
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(history->isPinned(popup->rows()[1]));
    popup->togglePin(1, [&] { ++done; });
    ASSERT_TRUE(answer(true));
    EXPECT_FALSE(history->isPinned(popup->rows()[1]));
}

TEST_F(PopupRowActionsTest, AnInlineEditAddsTheEditedTextAsANewRowAndClosesThePopup) {
    open({text("first", 1000), text("second", 2000)});
    popup->beginEditing(0, EditCaret::end);
    ASSERT_TRUE(popup->editing());
    ASSERT_NE(popup->inlineEditor(), nullptr);
    EXPECT_EQ(popup->inlineEditor()->cursorPosition(), 6);
    EXPECT_FALSE(popup->pinFilterButton()->isEnabled());
    popup->inlineEditor()->setText("   ");
    popup->commitEditing();  // blank: refused, the edit goes on
    ASSERT_TRUE(popup->editing());
    popup->inlineEditor()->setText("second, edited");
    popup->commitEditing();
    EXPECT_FALSE(popup->editing());
    EXPECT_FALSE(popup->isVisible());
    auto rows = history->recent();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "second, edited");
    EXPECT_EQ(rows[1].text, "second");

    // Down commits without pasting and moves on; a long text goes to the preview editor.
    popup->show();
    popup->beginEditing(0, EditCaret::start);
    popup->inlineEditor()->setText("moved on");
    EXPECT_TRUE(popup->commitEditingAndMove(+1));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->selectedRow(), 1);
    EXPECT_EQ(history->recent()[0].text, "moved on");
}

TEST_F(PopupRowActionsTest, ALongOrMultiLineRowIsEditedInThePreview) {
    open({text("line one\nline two", 1000), text("short", 2000)});
    popup->beginEditing(1, EditCaret::end);
    ASSERT_TRUE(popup->editing());
    EXPECT_EQ(popup->editing()->mode, EditMode::preview);
    ASSERT_NE(popup->previewOverlay(), nullptr);
    EXPECT_TRUE(popup->previewOverlay()->isEditingText());
    popup->previewOverlay()->textView()->setPlainText("\n\n");
    EXPECT_FALSE(popup->previewOverlay()->commitButton()->isEnabled());
    popup->commitPreviewEditing();
    EXPECT_TRUE(popup->editing());  // refused
    popup->cancelEditing(EditCancelReason::superseded);
    EXPECT_FALSE(popup->previewOverlay()->isEditingText());
    EXPECT_EQ(history->recent().size(), 2u);
}

TEST_F(PopupRowActionsTest, ThePreviewFollowsTheSelectionAndDropsALateImage) {
    ClipEntry image;
    image.kind = "image";
    RgbaImage pixels{2, 2, std::vector<uint8_t>(16, 200)};
    std::string png = *image_codec::encodePNG(pixels);
    image.cid = ContentID::image({{"public.png", png}});
    image.types = std::vector<std::string>{"public.png"};
    image.tsms = 1000;
    image.owner = MachineIdentity::owner();
    image.uid = "00000000-0000-4000-8000-000000000009";
    std::filesystem::create_directories(home / "blobs" / ContentID::shortId(image.cid));
    test::writeFile(home / "blobs" / ContentID::shortId(image.cid) / "public.png", png);
    ClipEntry file;
    file.kind = "file";
    file.cid = "file-cid";
    file.files = std::vector<ClipEntry::FileElement>{{"gone.txt", 3, {}, (scratch / "gone.txt").string()}};
    file.tsms = 2000;
    file.owner = MachineIdentity::owner();
    file.uid = "00000000-0000-4000-8000-000000000008";
    open({image, file, text("words", 3000)});
    popup->togglePreview();
    PreviewOverlay* pane = popup->previewOverlay();
    ASSERT_NE(pane, nullptr);
    EXPECT_STREQ(pane->shownContent(), "text");
    EXPECT_EQ(pane->headerText().toStdString(), "1 / 3  words");
    select({1});
    EXPECT_STREQ(pane->shownContent(), "file");
    EXPECT_NE(pane->fileLabel()->text().toStdString().find(L10n::localized("popup.preview.fileMissing")), std::string::npos);
    select({2});
    EXPECT_STREQ(pane->shownContent(), "image");
    ASSERT_EQ(decodes.size(), 1u);
    decodes[0]();
    main.runPending();
    EXPECT_FALSE(pane->imageView()->pixmap().isNull());

    // The image row again, then the text before its decoding finished: the late image is dropped.
    select({1});
    select({2});
    select({0});
    ASSERT_EQ(decodes.size(), 2u);
    decodes[1]();
    main.runPending();
    EXPECT_STREQ(pane->shownContent(), "text");
    EXPECT_TRUE(pane->textView()->isVisible() || pane->textView()->isVisibleTo(pane));
    EXPECT_EQ(pane->textView()->toPlainText(), "words");
    popup->togglePreview();
    EXPECT_EQ(popup->previewOverlay(), nullptr);
}

// Every item of both menus, chosen, and what it did.
TEST_F(PopupRowActionsTest, EachContextMenuItemRunsItsAction) {
    auto choose = [&](int row, const char* key) {
        QMenu* menu = popup->buildRowContextMenu(row);
        if (!menu) return false;
        for (QAction* action : menu->findChildren<QAction*>())
            if (action->objectName() == key && action->isEnabled()) {
                action->trigger();
                menu->deleteLater();
                return true;
            }
        menu->deleteLater();
        return false;
    };
    struct Case {
        const char* key;
        std::vector<int> selected;
        int row;
        std::function<void()> check;
    };
    open({text("alpha", 1000), text("  beta  ", 2000), text("gamma", 3000)});
    const std::vector<Case> cases = {
        {"popup.contextMenu.preview", {0}, 0, [&] { EXPECT_NE(popup->previewOverlay(), nullptr); }},
        {"popup.contextMenu.edit", {0}, 1, [&] {
             ASSERT_TRUE(popup->editing());
             EXPECT_EQ(popup->editing()->mode, EditMode::preview);
             EXPECT_EQ(popup->editing()->text, "  beta  ");
             popup->hidePreview();
         }},
        {"popup.contextMenu.addPin", {0}, 2, [&] { EXPECT_TRUE(history->isPinned(popup->rows()[2])); }},
        {"popup.contextMenu.removePin", {0}, 2, [&] { EXPECT_FALSE(history->isPinned(popup->rows()[2])); }},
        {"popup.contextMenu.transform.trim", {0}, 1, [&] {
             EXPECT_FALSE(popup->isVisible());
             EXPECT_EQ(history->recent()[0].text, "beta");
         }},
        {"popup.contextMenu.transform.uppercase", {0}, 0, [&] { EXPECT_EQ(history->recent()[0].text, "BETA"); }},
        {"popup.contextMenu.joinPaste.comma", {0, 1}, 1, [&] { EXPECT_EQ(history->recent()[0].text, "BETA, beta"); }},
        {"popup.contextMenu.copy", {0}, 0, [&] { EXPECT_FALSE(popup->isVisible()); }},
        {"popup.contextMenu.paste", {0}, 0, [&] { EXPECT_FALSE(popup->isVisible()); }},
        {"popup.contextMenu.clearSelection", {0, 1, 2}, 1, [&] { EXPECT_EQ(popup->selectedRows(), std::vector<int>{1}); }},
        {"popup.contextMenu.delete", {0}, 0, [&] { EXPECT_EQ(history->recent().size(), 5u); }},
        {"popup.contextMenu.deleteSelected", {0, 1}, 0, [&] {
             ASSERT_TRUE(answer(true));
             EXPECT_EQ(history->recent().size(), 3u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (!popup->isVisible()) popup->show();
        select(c.selected);
        ASSERT_TRUE(choose(c.row, c.key));
        c.check();
    }
    // A row past the list opens nothing; with several selected, a click outside them picks the clicked row.
    EXPECT_EQ(popup->buildRowContextMenu(99), nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
