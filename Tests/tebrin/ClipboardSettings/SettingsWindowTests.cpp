#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/ClipboardSettings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsFormWidgets.h"
#include "tebrin/Settings/ui/SettingsSidebar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace varnoli {
namespace {

using nlohmann::json;

History::Options historyIn(const std::filesystem::path& folder) {
    History::Options options;
    options.dataFolder = folder;
    options.scratchDir = folder / "scratch";
    options.settings = [] {
        const Config config = Config::current();
        return History::Settings{config.historyTTL, config.historyMaxCount, config.historySortOrder};
    };
    options.owner = [] { return std::string("owner-test"); };
    return options;
}

void clickButton(QMessageBox* sheet, const QString& title) {
    ASSERT_NE(sheet, nullptr);
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == title) return button->click();
    FAIL() << "no button " << title.toStdString();
}

// What the user flips: the card's switch that stands for the checkbox.
void flip(SettingsCheckbox* box) {
    if (box->mirror()) box->mirror()->click();
    else box->click();
}

std::vector<std::string> pinTexts(History& history) {
    std::vector<std::string> texts;
    for (const ClipEntry& row : history.pinned())
        texts.push_back(row.pin->displayName.value_or("") + "=" + row.text.value_or(""));
    return texts;
}

class SettingsWindowTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    History history{historyIn(domain.dir() / "data")};
    SettingsWindowController controller{(Config::reload(), history)};
    SettingsWindowController::Controls& c = controller.controls();
};

TEST_F(SettingsWindowTest, OpensAtTheNamedPaneOrTheStoredModesAndShowsTheStoredValues) {
    domain.store({{"apiEnabled", true}, {"historyTTLDays", 7}, {"remotePasteHost", "me@box"}, {"showBetaSettingsPanes", true}});
    Config::reload();
    controller.show("ai", false);
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::ai);
    EXPECT_EQ(controller.window()->windowTitle().toStdString(), paneTitle(SettingsTab::ai));
    EXPECT_TRUE(controller.sidebarShown());
    EXPECT_TRUE(c.apiEnabled->isChecked());
    EXPECT_TRUE(c.apiAllowWrite->isChecked());
    EXPECT_FALSE(c.apiAllowDelete->isChecked());
    EXPECT_EQ(c.historyTTL->currentIndex(), 2);
    EXPECT_EQ(c.remotePasteHostField->text(), "me@box");

    // No tab: the stored mode decides; this build has no basic page, so basic opens the first pane.
    controller.show(std::nullopt, false);
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::general);
    controller.show("settingsPanePins", false);
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::pins);
    controller.show("nonsense", true);
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::general);

    // Escape closes (hides) the window; it is kept for the next show.
    QWidget* window = controller.window();
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.show("history", false);
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::history);
    if (const char* shot = std::getenv("VARNOLI_SETTINGS_SHOT")) window->grab().save(shot);
}

TEST_F(SettingsWindowTest, RemotePasteIsOfferedOnlyWithThePreviewPanes) {
    controller.show("remotePaste", false);
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::general);
    EXPECT_EQ(std::count(controller.visibleTabs().begin(), controller.visibleTabs().end(), SettingsTab::remotePaste), 0);
}

TEST_F(SettingsWindowTest, EachControlWritesOnlyItsOwnKeyAndCallsItsHook) {
    domain.store({{"showBetaSettingsPanes", true}});
    Config::reload();
    controller.show("ai", false);
    std::vector<std::string> hooks;
    controller.onShowStatusIconChanged = [&](bool shown) { hooks.push_back(shown ? "icon on" : "icon off"); };
    controller.onRelayConfigChanged = [&] { hooks.push_back("relay"); };
    controller.onHistoryPausedChanged = [&] { hooks.push_back("paused"); };

    struct Case {
        SettingsCheckbox* box;
        json stored;
    };
    const std::vector<Case> cases = {
        {c.apiEnabled, {{"apiEnabled", true}}},
        {c.apiAllowDelete, {{"apiAllowDelete", true}}},
        {c.apiAllowWrite, {{"apiAllowWrite", false}}},
        {c.ocrEnabled, {{"ocrEnabled", false}}},
        {c.showStatusIcon, {{"showStatusIcon", false}}},
        {c.relayEnabled, {{"relayEnabled", true}}},
        {c.remotePasteRustDeskEnabled, {{"remotePasteRustDeskEnabled", true}}},
    };
    for (const Case& one : cases) {
        domain.store({{"showBetaSettingsPanes", true}});
        Config::reload();
        flip(one.box);
        json expected = one.stored;
        expected["showBetaSettingsPanes"] = true;
        EXPECT_EQ(domain.stored(), expected) << one.box->text().toStdString();
        flip(one.box);  // back
    }
    EXPECT_EQ(hooks, (std::vector<std::string>{"icon off", "icon on", "relay", "relay"}));

    // Resuming drops a pending skip and records the choice.
    domain.store({{"historyPaused", true}, {"historySkipNext", true}});
    Config::reload();
    controller.setHistoryPaused(false);
    EXPECT_EQ(domain.stored(), (json{{"clipboardHistoryChoiceMade", true}}));
    EXPECT_EQ(hooks.back(), "paused");

    // The host commits trimmed, when editing ends.
    c.remotePasteHostField->setText("  me@box \n");
    controller.handleRemotePasteHost();
    EXPECT_EQ(domain.stored()["remotePasteHost"], "me@box");
    EXPECT_EQ(c.remotePasteHostField->text(), "me@box");
}

TEST_F(SettingsWindowTest, AShorterLifetimeAsksWithTheNumberOfRowsThatGoAndRemovesThemOnConfirm) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (int i = 0; i < 3; ++i) {
        history.add("old " + std::to_string(i));
    }
    history.add("fresh");
    // Age the three old rows by rewriting them with a timestamp two days back.
    for (ClipEntry row : history.recent()) {
        if (row.text && row.text->starts_with("old")) {
            row.tsms = now - 2 * 86'400'000;
            history.add(row);
        }
    }
    controller.show("history", false);
    c.historyTTL->setCurrentIndex(1);
    emit c.historyTTL->activated(1);
    ASSERT_NE(c.openSheet, nullptr);
    EXPECT_TRUE(c.openSheet->text().contains("3")) << c.openSheet->text().toStdString();
    clickButton(c.openSheet, tx("settings.storage.ttl.confirm.delete"));
    EXPECT_EQ(domain.stored()["historyTTLDays"], 1);
    ASSERT_EQ(history.recent().size(), 1u);
    EXPECT_EQ(history.recent()[0].text, "fresh");

    // Cancelling puts the stored lifetime back and keeps the rows.
    domain.store(json::object());
    Config::reload();
    history.add(ClipEntry{[&] { ClipEntry row = history.recent()[0]; row.tsms = now - int64_t(86'400'000) * 40; return row; }()});
    controller.chooseHistoryTTL(HistoryTTL::days30);
    clickButton(c.openSheet, tx("common.cancel"));
    EXPECT_FALSE(domain.stored().contains("historyTTLDays"));
    EXPECT_EQ(c.historyTTL->currentIndex(), 0);
    EXPECT_EQ(history.recent().size(), 1u);
}

TEST_F(SettingsWindowTest, RestoreDefaultsResetsEverySettingAndCallsTheHooksInOrder) {
    domain.store({{"historyTTLDays", 30}, {"historyMaxCount", 50}, {"showStatusIcon", false}, {"historyPaused", true},
                  {"backgroundStrength", 0.9}, {"hotKeyKeyCode", 5}, {"apiEnabled", true}});
    Config::reload();
    controller.show("history", false);
    std::vector<std::string> hooks;
    controller.onHotKeyChanged = [&] { hooks.push_back("hotkey"); };
    controller.onShowStatusIconChanged = [&](bool) { hooks.push_back("icon"); };
    controller.onBackgroundOpacityChanged = [&](double) { hooks.push_back("background"); };
    controller.onHistoryPausedChanged = [&] { hooks.push_back("paused"); };
    controller.onResetPopupFrame = [&] { hooks.push_back("frame"); };
    controller.handleRestoreDefaults();
    clickButton(c.openSheet, tx("settings.window.restoreDefaults.confirm.restore"));
    json stored = domain.stored();
    stored.erase("launchAtLogin");  // the login item's real state is kept
    EXPECT_EQ(stored, json::object());
    EXPECT_EQ(hooks, (std::vector<std::string>{"hotkey", "icon", "background", "paused", "frame"}));
    EXPECT_EQ(c.historyTTL->currentIndex(), 0);
    EXPECT_EQ(c.historyMaxCount->committedValue(), 1000);
    EXPECT_FALSE(c.apiEnabled->isChecked());
}

TEST_F(SettingsWindowTest, PinsExportedFromThePaneImportThroughTheSheetIntoAnEmptyDataFolder) {
    history.addPinnedText("alpha text", std::string("Alpha"));
    history.addPinnedText("beta text", std::string("Beta"));
    history.addPinnedText("gamma text", std::nullopt);
    controller.show("pins", false);
    ASSERT_EQ(c.pinTable->rowCount(), 3);
    c.pinFilterField->setText("BETA");
    ASSERT_EQ(c.pinTable->rowCount(), 1);
    EXPECT_EQ(c.pinTable->item(0, 1)->text(), "Beta");
    c.pinFilterField->clear();

    const std::string file = (domain.dir() / "pins.json").string();
    controller.exportPins(file, false);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(c.pinTransferNotice->text().contains("3"));

    test::TempDir other;
    History empty(historyIn(other / "data"));
    SettingsWindowController second(empty);
    second.show("pins", false);
    second.importPins(file);
    clickButton(second.controls().openSheet, tx("settings.pins.import.confirm"));
    EXPECT_EQ(pinTexts(empty), pinTexts(history));
    EXPECT_EQ(second.controls().pinTable->rowCount(), 3);

    // The selected pins alone.
    c.pinTable->selectRow(1);
    controller.exportPins((domain.dir() / "one.json").string(), true);
    EXPECT_TRUE(c.pinTransferNotice->text().contains("1")) << c.pinTransferNotice->text().toStdString();
}

}  // namespace
}  // namespace varnoli
