// Export and import of pins from the settings window, driven through its panels, sheets and
// alerts: the same plan as `varnoli pins import`, what was left out said, and the import sheet's
// choices.
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/ClipboardSettings/ui/PinImportSheet.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/History/HistoryTestStore.h"
#include "tebrin/Pins/PinsTransfer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class SettingsPinTransfer : public test::HistoryStoreTest {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::TempDir files;

    // The open file panel answers with this path.
    static void choose(SettingsWindowController& controller, const fs::path& path) {
        settle();
        auto* panel = qobject_cast<QFileDialog*>(controller.controls().filePanel.data());
        ASSERT_NE(panel, nullptr);
        // What the panel reports when the user picks the file (its own file list loads later).
        panel->close();
        emit panel->fileSelected(QString::fromStdString(path.string()));
        settle();
    }

    static QMessageBox* sheet(SettingsWindowController& controller) {
        settle();
        return controller.controls().openSheet.data();
    }

    static PinImportSheet* importSheet(SettingsWindowController& controller) {
        settle();
        return dynamic_cast<PinImportSheet*>(controller.controls().pinImportSheet.data());
    }

    static void importFile(SettingsWindowController& controller, const fs::path& path) {
        controller.handleImportPins();
        choose(controller, path);
    }

    ClipEntry filePin() const {
        ClipEntry file;
        file.kind = "file";
        file.tsms = nowMs();
        file.cid = *ContentID::files({std::string(64, 'a')});
        file.owner = "owner-1";
        file.files = std::vector<ClipEntry::FileElement>{{"a.txt", 3, std::nullopt, "/tmp/a.txt"}};
        file.uid = "uid-file";
        file.pin = ClipEntry::Pin{};
        return file;
    }
};

TEST_F(SettingsPinTransfer, ExportSaysWhatWasLeftOutAndImportsIntoAnEmptyHistoryThroughTheSheet) {
    ClipEntry named = textRow("alpha text");
    named.pin = ClipEntry::Pin{};
    named.pin->displayName = "Alpha";
    writeRows({filePin(), named});
    auto history = open();
    SettingsWindowController controller(*history);
    controller.show("pins", false);

    controller.handleExportAllPins();
    choose(controller, files / "backup.varnolipins");
    ASSERT_TRUE(fs::exists(files / "backup.varnolipins"));
    EXPECT_EQ(controller.controls().pinTransferNotice->text().toStdString(), PinsTransfer::exportNotice(1, 1, 0));
    EXPECT_NE(controller.controls().pinTransferNotice->text().toStdString().find(
                  L10n::localized("settings.pins.export.skippedFiles.one", {int64_t(1)})),
              std::string::npos);

    test::TempDir otherHome;
    History::Options options;
    options.dataFolder = otherHome.path();
    options.scratchDir = otherHome / "scratch";
    options.settings = [] { return History::Settings{}; };
    options.owner = [] { return std::string("owner-2"); };
    History empty(options);
    SettingsWindowController second(empty);
    second.show("pins", false);
    importFile(second, files / "backup.varnolipins");
    PinImportSheet* sheet = importSheet(second);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->checkboxes().size(), 1u);
    EXPECT_EQ(sheet->checkboxes()[0].second->text(), "Alpha");
    EXPECT_EQ(sheet->addButton()->text(), txCount("settings.pins.import.add", 1, {int64_t(1)}));
    sheet->addButton()->click();
    settle();
    ASSERT_EQ(empty.pinned().size(), 1u);
    EXPECT_EQ(empty.pinned()[0].pin->displayName, "Alpha");
    // The new row is selected.
    EXPECT_EQ(second.controls().pinTable->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(second.controls().pinTransferNotice->text(), txCount("settings.pins.import.done", 1, {int64_t(1)}));
}

// The window follows the command's plan: a backup of a pin that was since unpinned pins its row again.
TEST_F(SettingsPinTransfer, ABackupOfAnUnpinnedPinPinsItsRowAgain) {
    ClipEntry row = textRow("kept text");
    row.pin = ClipEntry::Pin{};
    writeRows({row});
    auto history = open();
    SettingsWindowController controller(*history);
    controller.show("pins", false);
    controller.handleExportAllPins();
    choose(controller, files / "pins.varnolipins");
    history->unpin({0});
    ASSERT_TRUE(history->pinned().empty());

    importFile(controller, files / "pins.varnolipins");
    PinImportSheet* sheet = importSheet(controller);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->list()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    EXPECT_EQ(sheet->addButton()->text(), txCount("settings.pins.import.add", 0, {int64_t(0)}));
    sheet->addButton()->click();
    settle();
    ASSERT_EQ(history->pinned().size(), 1u);
    EXPECT_EQ(history->pinned()[0].text, "kept text");
}

TEST_F(SettingsPinTransfer, AlertsNameWhyNothingIsImported) {
    writeRows({textRow("here")});
    auto history = open();
    SettingsWindowController controller(*history);
    controller.show("pins", false);
    struct Case {
        const char* name;
        std::string contents;
        std::string title, detail;
    };
    const std::vector<Case> cases = {
        {"every pin unreadable", R"({"format":"varnoli-pins","version":1,"pins":[{"kind":"text"},{"kind":"image"}]})",
         L10n::localized("settings.pins.import.nothingNew"),
         L10n::localized("settings.pins.import.summary", {int64_t(0), int64_t(0), int64_t(2)})},
        {"not a pins file", R"({"format":"something else"})", L10n::localized("settings.pins.import.failed"),
         L10n::localized("settings.pins.import.error.notPins")},
        {"a newer version", R"({"format":"varnoli-pins","version":99,"pins":[]})",
         L10n::localized("settings.pins.import.failed"), L10n::localized("settings.pins.import.error.newer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(files / "in.json", c.contents);
        importFile(controller, files / "in.json");
        QMessageBox* alert = sheet(controller);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text().toStdString(), c.title);
        EXPECT_EQ(alert->informativeText().toStdString(), c.detail);
        alert->accept();
        settle();
    }
    EXPECT_TRUE(history->pinned().empty());
}

TEST_F(SettingsPinTransfer, AllPinsLookingSecretAndLeftOutEndWithoutAPanel) {
    ClipEntry secret = textRow("token ghp_abcdefghijklmnopqrstuvwxyz0123456789AB");
    secret.pin = ClipEntry::Pin{};
    writeRows({secret});
    auto history = open();
    SettingsWindowController controller(*history);
    controller.show("pins", false);
    controller.handleExportAllPins();
    QMessageBox* question = sheet(controller);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), txCount("settings.pins.export.secrets.title", 1, {int64_t(1)}));
    question->defaultButton()->click();  // leave them out
    settle();
    EXPECT_EQ(controller.controls().filePanel.data(), nullptr);
}

// Deleting the whole history asks only when there is something to delete, counts it in the title,
// puts the pins box above the buttons, answers Cancel to a stray Return and says what the box does.
TEST_F(SettingsPinTransfer, TheDeleteAllSheetCountsAndSaysWhatThePinsBoxDecides) {
    auto history = open();
    SettingsWindowController controller(*history);
    controller.show("history", false);
    controller.handleDeleteAllHistory();
    EXPECT_EQ(sheet(controller), nullptr);

    history->addPinnedText("kept", std::nullopt);
    history->add("gone");
    controller.handleDeleteAllHistory();
    QMessageBox* alert = sheet(controller);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), tx("settings.storage.deleteAll.confirm.title", {int64_t(2)}));
    EXPECT_GE(alert->width(), 420);  // wide enough for its title
    EXPECT_EQ(alert->defaultButton()->text(), tx("common.cancel"));
    auto* box = alert->findChild<QCheckBox*>("deleteAllIncludePins");
    auto* buttons = alert->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(buttons, nullptr);
    EXPECT_LT(box->mapTo(alert, QPoint(0, 0)).y(), buttons->mapTo(alert, QPoint(0, 0)).y());
    box->setChecked(true);
    EXPECT_EQ(alert->informativeText(), tx("settings.storage.deleteAll.confirm.body.includePins"));
    box->setChecked(false);
    EXPECT_EQ(alert->informativeText(), tx("settings.storage.deleteAll.confirm.body"));
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == tx("settings.storage.deleteAll.confirm.delete")) button->click();
    settle();
    ASSERT_EQ(history->recent().size(), 1u);
    EXPECT_EQ(history->recent()[0].text, "kept");
}

PinImportPlanner::Item item(int index, PortablePin pin, PinImportPlanner::Disposition disposition) {
    return {index, std::move(pin), std::move(disposition)};
}

TEST(PinImportSheet, TheChoicesMakeTheRequest) {
    auto app = test::makeOffscreenApplication();
    using D = PinImportPlanner::Disposition;
    PinImportPlanner::Plan plan;
    for (int i = 0; i < 12; ++i)
        plan.items.push_back(item(i, PortablePin::textPin("new " + std::to_string(i), "k" + std::to_string(i), std::nullopt), D::add()));
    plan.items.push_back(item(12, PortablePin::textPin("renamed", "kr", "File name"), D::existing("uid-r", false, true)));
    plan.items.push_back(item(13, PortablePin::textPin("unpinned", "ku", "Same"), D::existing("uid-u", true, false)));
    std::optional<PinImportRequest> sent;
    int calls = 0;
    PinImportSheet sheet(plan, false, nullptr);
    sheet.onFinish = [&](std::optional<PinImportRequest> request) {
        sent = std::move(request);
        ++calls;
    };
    EXPECT_EQ(sheet.list()->height(), 240);  // not 22 × 12 + 16
    EXPECT_TRUE(sheet.namePopUp()->isVisibleTo(&sheet));
    for (size_t i = 1; i < sheet.checkboxes().size(); ++i) sheet.checkboxes()[i].second->setChecked(false);
    EXPECT_EQ(sheet.addButton()->text(), txCount("settings.pins.import.add", 1, {int64_t(1)}));
    sheet.namePopUp()->setCurrentIndex(1);
    sheet.addButton()->click();
    ASSERT_TRUE(sent);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(sent->add.size(), 1u);
    EXPECT_EQ(sent->add[0].text, "new 0");
    ASSERT_EQ(sent->existing.size(), 2u);
    EXPECT_EQ(sent->existing[0].uid, "uid-r");
    EXPECT_EQ(sent->existing[0].name, "File name");
    EXPECT_EQ(sent->existing[1].uid, "uid-u");
    EXPECT_EQ(sent->existing[1].name, std::nullopt);
}

TEST(PinImportSheet, RenamingOnlyNeedsReplaceAndEscapeCancels) {
    auto app = test::makeOffscreenApplication();
    PinImportPlanner::Plan plan;
    plan.items.push_back(item(0, PortablePin::textPin("a", "k", "Name"), PinImportPlanner::Disposition::existing("uid", false, true)));
    PinImportSheet sheet(plan, true, nullptr);
    int calls = 0;
    std::optional<PinImportRequest> sent{PinImportRequest{}};
    sheet.onFinish = [&](std::optional<PinImportRequest> request) {
        sent = std::move(request);
        ++calls;
    };
    EXPECT_FALSE(sheet.addButton()->isEnabled());  // keep is chosen
    sheet.namePopUp()->setCurrentIndex(1);
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    sheet.reject();  // Escape
    sheet.reject();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sent, std::nullopt);
}

TEST(PinsTransferTexts, LabelsAndNotices) {
    PortablePin text = PortablePin::textPin(" \n\t" + std::string(100, 'x') + "\nmore", "k", std::nullopt);
    EXPECT_EQ(PinsTransfer::label(text), std::string(80, 'x') + "\u2026");
    PortablePin named = PortablePin::textPin("body", "k", "Named");
    EXPECT_EQ(PinsTransfer::label(named), "Named");
    PortablePin image = PortablePin::imagePin({{"public.png", "png"}}, 40, 30, "k", std::nullopt);
    EXPECT_EQ(PinsTransfer::label(image), L10n::localized("settings.pins.import.imageSized", {int64_t(40), int64_t(30)}));
    EXPECT_EQ(PinsTransfer::label(PortablePin::malformed()), L10n::localized("settings.pins.import.unreadableItem"));
    EXPECT_EQ(PinsTransfer::exportNotice(3, 0, 1), L10n::localized("settings.pins.export.done", {int64_t(3)}) + " " +
                                                       L10n::localized("settings.pins.export.skippedImages.one", {int64_t(1)}));
    EXPECT_TRUE(PinsTransfer::defaultFileName().ends_with(".varnolipins"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
