#include "Support/QtWidgetsTestApplication.h"
#include "Platform/FrontmostApplication.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "tebrin/ClipboardSettings/ui/IgnoredAppsPane.h"
#include "tebrin/ClipboardSettings/ui/PinTableView.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsFormWidgets.h"
#include "tebrin/Settings/ui/SettingsSidebar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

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

    // No tab: the stored mode decides, and basic mode opens the basic page.
    controller.show(std::nullopt, false);
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::basic);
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
    EXPECT_EQ(controller.selectedPaneTab(), SettingsTab::basic);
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

std::vector<std::string> pinBodies(History& history) {
    std::vector<std::string> texts;
    for (const ClipEntry& row : history.pinned()) texts.push_back(row.text.value_or(""));
    return texts;
}

std::vector<int> selectedRows(QTableWidget& table) {
    std::vector<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(SettingsWindowTest, DraggedPinsMoveAsABlockToTheGapAndStaySelectedButNotWhileFiltered) {
    for (const char* text : {"a", "b", "c", "d", "e"}) history.addPinnedText(text, std::nullopt);
    const std::vector<std::string> order = pinBodies(history);  // newest first or last: as the store keeps them
    controller.show("pins", false);
    auto* table = dynamic_cast<PinTableView*>(c.pinTable);
    ASSERT_NE(table, nullptr);
    std::unique_ptr<QMimeData> rows2and4(table->dragData({2, 4}));

    // A filter is typed: the drop is refused and nothing moves.
    c.pinFilterField->setText(" ");
    EXPECT_FALSE(table->acceptDrop(*rows2and4, 0));
    EXPECT_EQ(pinBodies(history), order);
    c.pinFilterField->clear();

    // Data that names no row of this table is no drop.
    QMimeData foreign;
    foreign.setText("2");
    EXPECT_FALSE(table->acceptDrop(foreign, 0));
    QMimeData garbage;
    garbage.setData(PinTableView::pinRowType, "x\n99\n-1");
    EXPECT_FALSE(table->acceptDrop(garbage, 0));
    EXPECT_EQ(pinBodies(history), order);

    ASSERT_TRUE(table->acceptDrop(*rows2and4, 0));
    EXPECT_EQ(pinBodies(history), (std::vector<std::string>{order[2], order[4], order[0], order[1], order[3]}));
    EXPECT_EQ(selectedRows(*table), (std::vector<int>{0, 1}));
    EXPECT_EQ(table->item(0, 2)->text().toStdString(), order[2]);

    // To the end: the gap after the last row.
    std::unique_ptr<QMimeData> first(table->dragData({0}));
    ASSERT_TRUE(table->acceptDrop(*first, 5));
    EXPECT_EQ(pinBodies(history), (std::vector<std::string>{order[4], order[0], order[1], order[3], order[2]}));
    EXPECT_EQ(selectedRows(*table), (std::vector<int>{4}));
}

// Opens the editor on the table row, writes the text and presses Save.
QDialog* editPin(SettingsWindowController& controller, int row, const QString& text) {
    auto& c = controller.controls();
    c.pinTable->clearSelection();
    c.pinTable->selectRow(row);
    c.editButton->click();
    auto* editor = qobject_cast<QDialog*>(c.editorSheet.data());
    if (!editor) return nullptr;
    editor->findChild<QPlainTextEdit*>("pinEditorBody")->setPlainText(text);
    return editor;
}

void save(QDialog* editor) { editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click(); }

TEST_F(SettingsWindowTest, SavingAPinWithTheTextOfAnotherRowAsksFirstAndEditsTheSamePinAfterItMoved) {
    history.addPinnedText("first", std::string("First"));
    history.addPinnedText("second", std::string("Second"));
    const std::vector<std::string> before = pinTexts(history);
    controller.show("pins", false);
    const int firstRow = before[0] == "First=first" ? 0 : 1;

    QDialog* editor = editPin(controller, firstRow, "second");
    ASSERT_NE(editor, nullptr);
    c.openSheet = nullptr;
    save(editor);
    ASSERT_NE(c.openSheet, nullptr) << "the clash is asked about";
    EXPECT_EQ(c.openSheet->text().toStdString(), L10n::localized("settings.pins.duplicateBody.title", {"Second"}));
    clickButton(c.openSheet, tx("common.cancel"));
    EXPECT_EQ(pinTexts(history), before) << "declined: nothing changes";
    EXPECT_TRUE(editor->isVisible()) << "the editor stays open for another text";

    save(editor);
    clickButton(c.openSheet, tx("settings.pins.duplicateBody.confirm"));
    EXPECT_EQ(pinTexts(history), (std::vector<std::string>{"First=second"})) << "the other row holding the text is gone";
    EXPECT_FALSE(editor->isVisible());

    // The edited pin is found by its content when it moved while the editor was open.
    history.addPinnedText("third", std::string("Third"));
    controller.reloadPins();
    const int row = pinTexts(history)[0] == "First=second" ? 0 : 1;
    editor = editPin(controller, row, "second, edited");
    ASSERT_NE(editor, nullptr);
    history.movePinsBy({row}, row == 0 ? 1 : -1);
    save(editor);
    std::vector<std::string> after = pinTexts(history);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"First=second, edited", "Third=third"}));
}

int languageIndex(QComboBox& popUp, const QString& title) { return popUp.findText(title); }

TEST_F(SettingsWindowTest, ALanguageWithAnotherDictionaryLanguageOffersToMoveTheDictionaryAndOnlyUpdateMovesIt) {
    domain.store({{"language", "en"}, {"dictionaryTargetLanguage", "en"}});
    Config::reload();
    controller.show("general", false);

    c.openSheet = nullptr;
    controller.handleLanguage(languageIndex(*c.languageMode, "English"));
    EXPECT_EQ(c.openSheet, nullptr) << "the dictionary already is in English";

    controller.handleLanguage(languageIndex(*c.languageMode, "日本語"));
    ASSERT_NE(c.openSheet, nullptr);
    EXPECT_EQ(c.openSheet->text(), tx("settings.system.language.dictionaryTarget.title"));
    EXPECT_EQ(c.openSheet->informativeText(),
              tx("settings.system.language.dictionaryTarget.body", {Config::languageName("ja")}));
    clickButton(c.openSheet, tx("settings.system.language.dictionaryTarget.keep"));
    EXPECT_EQ(Config::reload().language, AppLanguage::ja);
    EXPECT_EQ(Config::reload().dictionaryTargetLanguage, "en");

    // Asked again from English; this time the dictionary follows.
    controller.handleLanguage(languageIndex(*c.languageMode, "English"));
    controller.handleLanguage(languageIndex(*c.languageMode, "日本語"));
    clickButton(c.openSheet, tx("settings.system.language.dictionaryTarget.update"));
    EXPECT_EQ(Config::reload().dictionaryTargetLanguage, "ja");
}

TEST_F(SettingsWindowTest, TheRunningWindowsOfOtherProgramsAreOfferedByNameAndAddedWhenPicked) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    test::TempDir data;
    test::ScopedEnv dataHome("XDG_DATA_HOME", (data / "home").string());
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", (data / "system").string());
    std::filesystem::create_directories(data / "system" / "applications");
    for (auto [id, name] : {std::pair{"org.example.Notes", "Notes"}, std::pair{"org.example.alpha", "alpha"}})
        std::ofstream(data / "system" / "applications" / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\n";

    // Four xmessage windows: two claimed by desktop entries, a plain one (class "Xmessage") and one
    // that says it is this process.
    std::vector<std::unique_ptr<test::BackgroundProgram>> programs;
    std::vector<std::string> windows;
    for (const char* instance : {"plainwindow", "org.example.Notes", "org.example.alpha", "ownwindow"}) {
        programs.push_back(std::make_unique<test::BackgroundProgram>(std::vector<std::string>{"xmessage", "-name", instance, "hi"}));
        auto found = test::runProgram({"/usr/bin/timeout", "10", "xdotool", "search", "--sync", "--classname", instance});
        ASSERT_EQ(found.exitCode, 0) << found.err;
        windows.push_back(found.out.substr(0, found.out.find('\n')));
    }
    auto xprop = [](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/xprop"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(test::runProgram(argv).exitCode, 0);
    };
    xprop({"-id", windows[3], "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", std::to_string(::getpid())});
    xprop({"-root", "-f", "_NET_CLIENT_LIST", "32x", "-set", "_NET_CLIENT_LIST",
           windows[0] + "," + windows[1] + "," + windows[2] + "," + windows[3]});

    auto desktop = makeSystemFrontmostApplication();
    controller.frontmost = desktop.get();
    controller.show("privacy", false);
    IgnoredAppsPane& pane = controller.ignoredAppsPane();
    auto offered = [&] {
        std::unique_ptr<QMenu> menu(pane.runningAppsMenu(nullptr));
        std::vector<std::string> titles;
        for (QAction* item : menu->actions())
            titles.push_back(item->text().toStdString() + (item->isEnabled() ? "" : " (disabled)"));
        return titles;
    };
    EXPECT_EQ(offered(), (std::vector<std::string>{"alpha", "Notes", "Xmessage"}))
        << "sorted by name as people read it; never this program";

    std::unique_ptr<QMenu> menu(pane.runningAppsMenu(nullptr));
    for (QAction* item : menu->actions())
        if (item->text() == "Notes") item->trigger();
    EXPECT_EQ(Config::reload().ignoredApps, (std::vector<std::string>{"org.example.Notes"}));
    EXPECT_EQ(offered(), (std::vector<std::string>{"alpha", "Xmessage"})) << "a listed application is not offered";

    pane.add({"org.example.alpha", "Xmessage"});
    EXPECT_EQ(offered(), (std::vector<std::string>{tx("settings.ignore.addRunning.empty").toStdString() + " (disabled)"}));

    // The Delete key removes the selected application, as the minus button does.
    QTableWidget* table = pane.tableView();
    table->selectRow(0);
    QShortcut* deleteKey = nullptr;
    for (QShortcut* shortcut : table->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::Key_Delete)) deleteKey = shortcut;
    ASSERT_NE(deleteKey, nullptr);
    emit deleteKey->activated();
    EXPECT_EQ(Config::reload().ignoredApps.size(), 2u);
}

// Every English text of the program has a Japanese one, with the same placeholders.
TEST(SettingsTexts, EveryEnglishTextHasAJapaneseTextWithTheSamePlaceholders) {
    auto table = [](const std::string& code) {
        std::ifstream in(L10n::resourcesDir() / "l10n" / (code + ".json"));
        return json::parse(in, nullptr, false);
    };
    const json en = table("en"), ja = table("ja");
    ASSERT_TRUE(en.is_object() && ja.is_object());
    const std::regex placeholder(R"(%(\d+\$)?(@|ll[du]|l?[dfu]))");
    auto placeholders = [&](const std::string& text) {
        std::vector<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) found.push_back(it->str());
        std::sort(found.begin(), found.end());
        return found;
    };
    for (const auto& [key, text] : en.items()) {
        ASSERT_TRUE(ja.contains(key)) << key << " has no Japanese text";
        if (text.is_string() && ja[key].is_string()) {
            EXPECT_EQ(placeholders(ja[key].get<std::string>()), placeholders(text.get<std::string>())) << key;
        }
    }
}

// A text on the screen names what the user can find there, never a setting's stored key (such as
// "format_backend"), which no window shows.
TEST(SettingsTexts, NoInterfaceTextNamesASettingsStoredKey) {
    for (const char* code : {"en", "ja"}) {
        std::ifstream in(L10n::resourcesDir() / "l10n" / (std::string(code) + ".json"));
        const json table = json::parse(in, nullptr, false);
        ASSERT_TRUE(table.is_object()) << code;
        for (Config::Key setting : Config::allKeys()) {
            // A key of one plain word ("sounds") is a word of the texts too.
            if (rawValue(setting).find('_') == std::string_view::npos) continue;
            const std::regex named("(^|[^A-Za-z0-9_])" + std::string(rawValue(setting)) + "($|[^A-Za-z0-9_])");
            for (const auto& [key, text] : table.items()) {
                if (!text.is_string()) continue;
                EXPECT_FALSE(std::regex_search(text.get<std::string>(), named)) << code << " " << key << " names " << rawValue(setting);
            }
        }
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
