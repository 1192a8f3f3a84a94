// The clipboard shortcut rows and the basic page in the settings window, on the offscreen
// platform: recording, validation and clearing, the move of a dictation key, one recorder at a
// time across the window, and the basic page's history count, pause and restore.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/ClipboardSettings/ui/SettingsBasicPage.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Dictation/Settings/ui/KeyRecordingMonitor.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsText.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Strings = std::vector<std::string>;

History::Options historyFolder(const std::filesystem::path& folder) {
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

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, uint32_t keysym) {
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, 0, keysym, 0);
    QApplication::sendEvent(target, &override);
    QKeyEvent down(QEvent::KeyPress, key, modifiers, 0, keysym, 0);
    QApplication::sendEvent(target, &down);
}

class ShortcutsPaneTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    History history{historyFolder(domain.dir() / "data")};
    std::unique_ptr<SettingsWindowController> controller;
    std::vector<SettingsAlert> alerts;
    int answer = 0;
    int hotKeyChanges = 0, dictationChanges = 0, pauseChanges = 0;
    std::vector<bool> recording;

    SettingsWindowController& open(const std::string& tab) {
        Config::reload();
        controller = std::make_unique<SettingsWindowController>(history);
        controller->presentAlert = [this](const SettingsAlert& alert, QWidget*, std::function<void(int)> done) {
            alerts.push_back(alert);
            done(answer);
        };
        controller->onHotKeyChanged = [this] { ++hotKeyChanges; };
        controller->onDictationConfigChanged = [this] { ++dictationChanges; };
        controller->onHistoryPausedChanged = [this] { ++pauseChanges; };
        controller->onRecordingChanged = [this](bool on) { recording.push_back(on); };
        controller->show(tab, false);
        return *controller;
    }
    SettingsWindowController::Controls& c() { return controller->controls(); }
};

TEST_F(ShortcutsPaneTest, RowsRecordValidateAndClear) {
    open("shortcuts");
    ASSERT_EQ(controller->selectedPaneTab(), SettingsTab::shortcuts);
    ShortcutRecorderRow& copy = *c().popupRecorders.at(HotKey::PopupShortcut::copy);
    EXPECT_EQ(copy.button->text().toStdString(), "Ctrl+C");

    // A plain letter beeps and recording goes on; Ctrl+D is the pin's: refused with the reason.
    copy.button->click();
    EXPECT_FALSE(c().recordingCaptionRow->isHidden());
    const int beeps = KeyRecordingMonitor::beepCount();
    pressKey(copy.button, Qt::Key_A, Qt::NoModifier, 0x61);
    EXPECT_EQ(KeyRecordingMonitor::beepCount(), beeps + 1);
    EXPECT_TRUE(copy.isRecording);
    pressKey(copy.button, Qt::Key_D, Qt::ControlModifier, 0x64);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText,
              L10n::localized("settings.shortcuts.invalid.duplicate",
                              {"Ctrl+D", L10n::localized("settings.shortcuts.pane.pin")}));
    EXPECT_EQ(copy.modifiers, 0x100);
    EXPECT_EQ(copy.keyCode, 8);

    // Shift+A for the history key passes the row's test and is refused as Shift alone.
    ShortcutRecorderRow& openKey = *c().openRecorder;
    openKey.button->click();
    pressKey(openKey.button, Qt::Key_A, Qt::ShiftModifier, 0x41);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].informativeText, L10n::localized("settings.shortcuts.invalid.shiftOnly", {"Shift+A"}));

    // The pin filter's clear goes back to its default Ctrl+F.
    ShortcutRecorderRow& pinFilter = *c().popupRecorders.at(HotKey::PopupShortcut::pinFilter);
    pinFilter.keyCode = 5;
    controller->commitRecorded(pinFilter.identity, pinFilter, {});
    pinFilter.clearButton->click();
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_EQ(pinFilter.button->text().toStdString(), "Ctrl+F");
    EXPECT_FALSE(domain.stored().contains("pinFilterKeyCode"));

    // The hand-over key clears to none; Backspace while recording clears too.
    ShortcutRecorderRow& handOver = *c().tarnavelleRecorder;
    handOver.clearButton->click();
    EXPECT_EQ(handOver.button->text(), tx("settings.shortcuts.unassigned"));
    EXPECT_EQ(domain.stored()["tarnavelleModifiers"], 0);
    ShortcutRecorderRow& trim = *c().transformRecorders.at(PasteTransform::trim);
    trim.button->click();
    pressKey(trim.button, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier, 0x75);
    EXPECT_EQ(domain.stored()["transformTrimKeyCode"], 32);
    EXPECT_EQ(domain.stored()["transformTrimModifiers"], 0x900);
    EXPECT_EQ(hotKeyChanges, 0);

    // A new history key is saved and registered; saving the same pair again is no change.
    openKey.button->click();
    pressKey(openKey.button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    EXPECT_EQ(domain.stored()["hotKeyKeyCode"], 16);
    EXPECT_EQ(domain.stored()["hotKeyModifiers"], 2304);
    EXPECT_EQ(hotKeyChanges, 1);
    openKey.button->click();
    pressKey(openKey.button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    EXPECT_EQ(hotKeyChanges, 1);
}

TEST_F(ShortcutsPaneTest, ADictationRowTakingTheTrimKeyMovesBothInOneSaveOrNothing) {
    domain.store({{"transformTrimKeyCode", 16}, {"transformTrimModifiers", 0x900}});
    open("shortcuts");
    SettingsHotkeysTab* keys = controller->shortcutsPane();
    ASSERT_NE(keys, nullptr);
    auto* plain = keys->modeRow(RecordSlot::voicePlain);
    const std::string before = test::readFile(domain.file());
    answer = 1;
    plain->recorder->start();
    pressKey(plain->recorder->button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(test::readFile(domain.file()), before);

    answer = 0;
    plain->recorder->start();
    pressKey(plain->recorder->button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    EXPECT_EQ(domain.stored()["voice_plain_key"], "alt+cmd+y");
    EXPECT_FALSE(domain.stored().contains("transformTrimModifiers"));
    // The clipboard row shows what is stored now.
    EXPECT_EQ(c().transformRecorders.at(PasteTransform::trim)->button->text(), tx("settings.shortcuts.unassigned"));
    EXPECT_GE(dictationChanges, 1);
}

TEST_F(ShortcutsPaneTest, AnotherWindowBecomingActiveStopsEveryRecorder) {
    open("shortcuts");
    SettingsHotkeysTab* keys = controller->shortcutsPane();
    ASSERT_NE(keys, nullptr);
    auto deactivate = [&] {
        QEvent event(QEvent::WindowDeactivate);
        QApplication::sendEvent(controller->window(), &event);
    };
    ShortcutRecorderRow* trim = c().transformRecorders.at(PasteTransform::trim).get();
    ShortcutRecorder* plain = keys->modeRow(RecordSlot::voicePlain)->recorder.get();
    auto* basicRow = controller->basicPage()->hotkeys->modeRow(RecordSlot::voicePlain);
    ASSERT_NE(basicRow, nullptr);
    ShortcutRecorder* basic = basicRow->recorder.get();
    for (const std::function<void()>& start : std::vector<std::function<void()>>{
             [&] { trim->start(); }, [&] { plain->start(); }, [&] { basic->start(); }}) {
        recording.clear();
        start();
        ASSERT_TRUE(trim->isRecording || plain->isRecording || basic->isRecording);
        deactivate();
        EXPECT_FALSE(trim->isRecording || plain->isRecording || basic->isRecording);
    }
    // A key pressed afterwards reaches no recorder: nothing is stored.
    const std::string before = test::readFile(domain.file());
    pressKey(plain->button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    EXPECT_EQ(test::readFile(domain.file()), before);
}

TEST_F(ShortcutsPaneTest, AClipboardKeyTakenFromADictationKeyIsAskedForAndTheRecordersNeverOverlap) {
    open("shortcuts");
    SettingsHotkeysTab* keys = controller->shortcutsPane();
    ShortcutRecorderRow& trim = *c().transformRecorders.at(PasteTransform::trim);
    auto* sticky = keys->stickyRows[0].get();

    // A dictation recorder listens; starting a clipboard row stops it first.
    sticky->recorder->start();
    trim.button->click();
    EXPECT_FALSE(sticky->recorder->isRecording);
    EXPECT_TRUE(trim.isRecording);
    EXPECT_EQ(recording, (std::vector<bool>{true, false, true}));
    // And the other way round.
    sticky->recorder->start();
    EXPECT_FALSE(trim.isRecording);
    EXPECT_EQ(recording, (std::vector<bool>{true, false, true, false, true}));
    sticky->recorder->stop();

    // Super+Alt+S is the sticky-note key: the trim row asks, and Move takes it from the note.
    answer = 0;
    trim.button->click();
    pressKey(trim.button, Qt::Key_S, Qt::MetaModifier | Qt::AltModifier, 0x73);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, L10n::localized("dictation.settings.hotkeys.clash.title",
                                                 {"Super+Alt+S", L10n::localized("dictation.settings.hotkeys.action.sticky")}));
    EXPECT_EQ(domain.stored()["hotkey_sticky"], "none");
    EXPECT_EQ(domain.stored()["transformTrimModifiers"], 0x1800);
    EXPECT_EQ(sticky->popUp->currentData().toInt(), 2);
}

TEST_F(ShortcutsPaneTest, BasicModeOpensTheBasicPageWithTheStoredCountAndPause) {
    domain.store({{"historyMaxCount", 2500}, {"historyPaused", true}});
    open("");
    ASSERT_EQ(controller->selectedPaneTab(), SettingsTab::basic);
    SettingsBasicPage* page = controller->basicPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->view()->isVisible());
    QComboBox* count = page->historyCount;
    EXPECT_EQ(count->count(), 7);
    EXPECT_EQ(count->currentIndex(), 6);
    EXPECT_EQ(count->currentText(), tx("settings.basic.history.count.custom", {std::string("2,500")}));
    EXPECT_FALSE(page->recordHistory->isChecked());
    EXPECT_FALSE(count->isEnabled());
    EXPECT_FALSE(page->separateDictation->isEnabled());
    EXPECT_FALSE(c().basicOpenRecorder->isEnabled());

    page->recordHistory->click();  // recording resumes
    EXPECT_FALSE(Config::reload().historyPaused);
    EXPECT_TRUE(count->isEnabled());
    EXPECT_EQ(pauseChanges, 1);
    count->setCurrentIndex(1);
    emit count->activated(1);
    EXPECT_EQ(domain.stored()["historyMaxCount"], 500);
}

TEST_F(ShortcutsPaneTest, RestoringTheBasicPageResetsDictationKeysThenTheClipboardRows) {
    domain.store({{"voice_key_hold", "option"},
                  {"voice_key_handsfree", "option"},
                  {"sounds", false},
                  {"hotKeyKeyCode", 16},
                  {"hotKeyModifiers", 2304},
                  {"historyMaxCount", 2500},
                  {"historyPaused", true},
                  {"record_key_translate", "ctrl+alt+y"}});
    open("basic");
    SettingsBasicPage* page = controller->basicPage();
    auto plan = page->resetPlan();
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->message, L10n::localized("settings.basic.reset.title"));
    domain.newLines();
    plan->apply(false);
    const auto stored = domain.stored();
    for (const char* key : {"voice_key_hold", "voice_key_handsfree", "sounds", "hotKeyKeyCode", "hotKeyModifiers",
                            "historyMaxCount", "historyPaused"})
        EXPECT_FALSE(stored.contains(key)) << key;
    EXPECT_EQ(stored["record_key_translate"], "ctrl+alt+y");  // not a key of this page
    EXPECT_EQ(hotKeyChanges, 1);
    EXPECT_EQ(pauseChanges, 1);
    EXPECT_EQ(c().basicOpenRecorder->button->text().toStdString(), "Ctrl+Shift+V");
    EXPECT_TRUE(page->recordHistory->isChecked());
}

TEST_F(ShortcutsPaneTest, HandEditedTriggersLoadAndARefusedSaveShowsWhatIsStored) {
    domain.store({{"voice_key_hold", "ctrl+"},
                  {"voice_key_handsfree", "double_control"},
                  {"record_key_translate", std::string(5000, 'k')},
                  {"hotkey_add_word", 7}});
    open("basic");
    SettingsBasicPage* page = controller->basicPage();
    EXPECT_EQ(page->hotkeys->voiceKeyPopUp->currentData().toInt(), -2);
    EXPECT_EQ(page->hotkeys->voiceKeyCaption->text().toStdString(),
              SettingsHotkeysTab::voiceKeyCaptionText(Config::reload()));
    EXPECT_EQ(page->hotkeys->modeRow(RecordSlot::voiceHold)->popUp->currentText(),
              tx("dictation.settings.hotkeys.trigger.current", {std::string("ctrl+")}));
    int failures = 0;
    controller->onDictationSaveFailed = [&] { ++failures; };
    test::writeFile(domain.file(), "{ not JSON");
    page->sounds->click();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(page->sounds->isChecked(), Config::reload().sounds);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
