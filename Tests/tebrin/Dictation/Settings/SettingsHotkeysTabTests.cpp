// The dictation key recorder and the keys pane on the offscreen platform: which keys a recorder
// takes, what the trigger rows offer and select for stored values, the clash dialog and its move,
// a refused save, and the rule that only one recorder listens.
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"

#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Dictation/Settings/ui/KeyRecordingMonitor.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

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

// A key as the X server reports it: Qt's key, the held modifiers and the keysym.
void typeKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, uint32_t keysym) {
    // Qt asks with a ShortcutOverride before it delivers the KeyPress, so the helper sends the
    // same order: override, press, release. The keysym goes in as the native virtual key, while
    // the scan code and native modifiers stay 0. sendEvent delivers at once, so everything the key
    // sets off has happened when typeKey returns.
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, 0, keysym, 0);
    QApplication::sendEvent(target, &override);
    QKeyEvent down(QEvent::KeyPress, key, modifiers, 0, keysym, 0);
    QApplication::sendEvent(target, &down);
    // The release carries the same modifiers as the press. A test that needs a key held down, or a
    // different state on release, has to build its own events.
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, 0, keysym, 0);
    QApplication::sendEvent(target, &up);
}

// The tags a pop-up offers, in the order shown. Separators count as items but have no text, so
// they are skipped. As the tests below use them, 1 is the row's combination, 2 is none, 3 starts a
// recording, 100 and up are single keys and 200 is the chord.
std::vector<int> tags(const QComboBox* box) {
    std::vector<int> found;
    for (int i = 0; i < box->count(); ++i)
        if (!box->itemText(i).isEmpty()) found.push_back(box->itemData(i).toInt());
    return found;
}

// Picks an entry as the user would. setCurrentIndex alone does not emit activated, which Qt keeps
// for user choices, so the signal is sent by hand. A missing tag gives -1 and ends only this
// helper: the test goes on with the failure noted.
void choose(QComboBox* box, int tag) {
    const int index = box->findData(tag);
    ASSERT_GE(index, 0) << tag;
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// One recorder without a pane, with ctrl+alt+t as its default. Keys are sent to the separate
// target widget, so these tests also show that a recorder hears keys meant for other widgets. The
// application comes first among the members because widgets need it before they are built and
// until they are gone.
class KeyRecorderTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    ShortcutRecorder recorder{"ctrl+alt+t", "Translate"};
    QWidget target;
    Strings changes;
    std::vector<bool> states;
    // Both callbacks only log, so a test can check how often and in what order the recorder
    // reported as well as what it reported.
    KeyRecorderTest() {
        recorder.onChange = [this](const std::string& value) { changes.push_back(value); };
        recorder.onRecordingChanged = [this](bool on) { states.push_back(on); };
    }
};

TEST_F(KeyRecorderTest, TakesOnlyKeysThatStandApartFromTypingAndWritesTheHotkeySyntax) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        uint32_t keysym;
        std::optional<std::string> recorded;  // none: a beep, and recording goes on
    };
    // Listed in another order than the stored words, because the modifiers are only a set of
    // flags: the recorder alone decides on "ctrl+alt+shift+cmd".
    const Qt::KeyboardModifiers all = Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier;
    // Shift by itself does not set a key apart, since Shift+Z is still typing, while F5 needs no
    // modifier at all. The keypad 1 is refused although Ctrl would make an ordinary key
    // acceptable.
    const std::vector<Case> cases = {
        {Qt::Key_Z, Qt::NoModifier, 0x7a, std::nullopt},
        {Qt::Key_Z, Qt::ShiftModifier, 0x5a, std::nullopt},
        {Qt::Key_F5, Qt::NoModifier, 0xffc2, "f5"},
        // Super is the stored Control, Ctrl the stored Command: the words keep their fixed order.
        {Qt::Key_A, all, 0x41, "ctrl+alt+shift+cmd+a"},
        {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79, "alt+cmd+y"},
        // A keypad key has no stored name, even with Ctrl held.
        {Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, 0xffb1, std::nullopt},
    };
    // Each case starts a new recording on the same recorder. The beep count runs on through the
    // whole program, so it is read before the key and compared by its difference.
    for (const Case& c : cases) {
        changes.clear();
        recorder.start();
        const int beeps = KeyRecordingMonitor::beepCount();
        typeKey(&target, c.key, c.modifiers, c.keysym);
        if (c.recorded) {
            EXPECT_EQ(changes, Strings{*c.recorded}) << c.keysym;
            // An accepted key ends the recording by itself, and the button then shows the readable
            // form of the key instead of the prompt.
            EXPECT_FALSE(recorder.isRecording);
            EXPECT_EQ(recorder.button->text().toStdString(), HotkeyManager::displayString(*c.recorded));
        } else {
            EXPECT_TRUE(changes.empty()) << c.keysym;
            // Exactly one beep, although the key arrived as three events: a refusal must not be
            // counted for both the override and the press.
            EXPECT_EQ(KeyRecordingMonitor::beepCount(), beeps + 1) << c.keysym;
            EXPECT_TRUE(recorder.isRecording);
            // A refused key leaves the recorder listening, so it is stopped by hand before the
            // next case starts it again.
            recorder.stop();
        }
    }
}

// Three ways out of a recording are followed here: Escape and a second click keep the value and
// report nothing, while the reset button reports the default.
TEST_F(KeyRecorderTest, ShowsHeldModifiersAndEndsOnEscapeTheButtonOrReset) {
    recorder.start();
    EXPECT_EQ(recorder.button->text(), tx("dictation.settings.hotkeys.pressAKey"));
    // Ctrl goes down: X reports the state before the event, so the key's own modifier is added.
    typeKey(&target, Qt::Key_Control, Qt::NoModifier, 0xffe3);
    // The modifiers name only Ctrl, although Shift is the key going down. The recorder has to add
    // Shift itself to arrive at "Ctrl+Shift+".
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier, 0, 0xffe1, 0);
    QApplication::sendEvent(&target, &shiftDown);
    EXPECT_EQ(recorder.button->text().toStdString(), "Ctrl+Shift+");
    // On release the state still includes the key that is going up, so the recorder has to take it
    // out. Shift goes first, then Ctrl, and with nothing held the prompt returns.
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, 0, 0xffe1, 0);
    QApplication::sendEvent(&target, &shiftUp);
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 0, 0xffe3, 0);
    QApplication::sendEvent(&target, &ctrlUp);
    EXPECT_EQ(recorder.button->text(), tx("dictation.settings.hotkeys.pressAKey"));

    // Escape counts as the way out, not as a key to record. The stored "ctrl+alt+t" reads
    // "Super+Alt+T" on the button, because the stored ctrl is the Super key.
    typeKey(&target, Qt::Key_Escape, Qt::NoModifier, 0xff1b);
    EXPECT_FALSE(recorder.isRecording);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(recorder.value, "ctrl+alt+t");
    EXPECT_EQ(recorder.button->text().toStdString(), "Super+Alt+T");

    recorder.button->click();
    recorder.button->click();  // a click while recording ends it unchanged
    // The first true and false come from start and Escape, the second pair from the two clicks.
    // Each start and each stop is reported once.
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(changes.empty());

    // After a recorder stopped, keys reach the application again.
    int reached = 0;
    // Counts the presses that get through to the target. It returns false so the event goes on as
    // usual, and it looks at KeyPress alone, so the three events of one typed key count as 1.
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++count;
            return false;
        }
    } counter(reached);
    target.installEventFilter(&counter);
    typeKey(&target, Qt::Key_Z, Qt::NoModifier, 0x7a);
    EXPECT_EQ(reached, 1);

    // Assigning the value reports nothing: the list checked below holds a single entry, the one
    // from the reset button.
    recorder.value = "ctrl+alt+t";
    recorder.resetButton->click();  // already the default: still reported once
    EXPECT_EQ(changes, Strings{"ctrl+alt+t"});
    EXPECT_EQ(recorder.resetButton->toolTip().toStdString(),
              L10n::localized("dictation.settings.hotkeys.resetToDefault.tooltip", {"Super+Alt+T"}));
}

// The whole keys pane over a settings domain of the test. Hooks are counted or logged, and the
// clash dialog is replaced by the answer set beforehand.
class KeysPaneTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    int changes = 0, saveFailures = 0, clipboardMoves = 0, layouts = 0;
    std::vector<bool> recording;
    std::vector<SettingsAlert> alerts;
    // An index into the alert's buttons: in the clash dialog 0 is Move and 1 is Cancel. It must be
    // set before the key is typed, because the dialog is answered on the spot.
    int answer = 0;  // the button the "user" chooses

    // Store the settings before calling this, since the pane is loaded here. The hooks are in
    // place before loadValues, so layout changes during that first load are counted too.
    std::unique_ptr<SettingsHotkeysTab> makePane() {
        auto pane = std::make_unique<SettingsHotkeysTab>();
        pane->onChange = [this] { ++changes; };
        pane->onSaveFailed = [this] { ++saveFailures; };
        pane->onClipboardKeysChanged = [this] { ++clipboardMoves; };
        pane->onLayoutChanged = [this] { ++layouts; };
        pane->onRecordingChanged = [this](bool on) { recording.push_back(on); };
        // Calls done before returning, so by the time the typed key or the choice returns, the
        // move or the cancel is complete and can be checked.
        pane->presentAlert = [this](const SettingsAlert& alert, QWidget*, std::function<void(int)> done) {
            alerts.push_back(alert);
            done(answer);
        };
        pane->loadValues(Config::reload());
        return pane;
    }
};

TEST_F(KeysPaneTest, RowsOfferAndSelectByTheStoredTrigger) {
    // One stored value for each way a row can read it: a single key, a retired gesture name, the
    // chord where it is offered and where it is not, a broken combination, a single key on a
    // command, none, an overlong text and a number.
    domain.store({{"voice_key_hold", "fn"},
                  {"voice_key_handsfree", "double_control"},
                  {"record_key_translate", "fn_shift_left"},
                  {"voice_plain_key", "fn_shift_left"},
                  {"voice_format_key", "ctrl+"},
                  {"hotkey_add_word", "control"},
                  {"hotkey_open_dictionary", "none"},
                  {"hotkey_sticky", std::string(5000, 'x')},
                  {"hotkey_paste_last", 5}});
    auto pane = makePane();
    using S = RecordSlot;
    // Right Ctrl once: the right Command key (104) is that key here, which fn (100) offers.
    const std::vector<int> gestures = {100, 101, 102, 103, 105, 106};
    // Takes the head by value, so the shared gestures list stays unchanged between the rows.
    auto with = [](std::vector<int> head, std::vector<int> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    auto* hold = pane->modeRow(S::voiceHold);
    // The combination entry is offered although a single key is stored, so the user can switch to
    // it. There is no 104, because the stored right Command key is already covered by 100.
    EXPECT_EQ(tags(hold->popUp), with(with({1}, gestures), {2, 3}));
    EXPECT_EQ(hold->popUp->currentData().toInt(), 100);
    EXPECT_TRUE(hold->pressPopUp->isHidden());
    EXPECT_EQ(hold->behaviorCaption->text().toStdString(),
              L10n::localized("dictation.settings.hotkeys.behavior.singleHold", {"Right Ctrl"}));
    // An old gesture name is no combination: none selected, the fallback offered and recorded.
    auto* handsfree = pane->modeRow(S::voiceHandsfree);
    EXPECT_EQ(handsfree->popUp->currentData().toInt(), 2);
    EXPECT_EQ(handsfree->recorder->value, "ctrl+alt+z");
    auto* translate = pane->modeRow(S::translate);
    // Translation is the row that also offers the chord, tag 200, between the single keys and
    // none. The same stored value on the voicePlain row below falls back to none.
    EXPECT_EQ(tags(translate->popUp), with(with({1}, gestures), {200, 2, 3}));
    EXPECT_EQ(translate->popUp->currentData().toInt(), 200);
    EXPECT_TRUE(translate->pressPopUp->isHidden());
    EXPECT_EQ(translate->behaviorCaption->text(), tx("dictation.settings.hotkeys.behavior.chord"));
    EXPECT_EQ(pane->modeRow(S::voicePlain)->popUp->currentData().toInt(), 2);  // the chord is not offered there
    // An unparsable combination is still taken as one, shown as stored.
    auto* format = pane->modeRow(S::voiceFormat);
    EXPECT_EQ(format->popUp->currentData().toInt(), 1);
    EXPECT_EQ(format->popUp->currentText(),
              tx("dictation.settings.hotkeys.trigger.current", {std::string("ctrl+")}));
    // The hold or toggle choice belongs to combinations, so it shows here and is hidden for the
    // single key and the chord above.
    EXPECT_FALSE(format->pressPopUp->isHidden());
    // Commands take combinations only.
    auto* addWord = pane->actionRows[0].get();
    // The stored "control" is a single key, which a command cannot use: no single keys are offered
    // and none is selected. Tag 1 is still there, with a combination to go back to.
    EXPECT_EQ(tags(addWord->popUp), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(addWord->popUp->currentData().toInt(), 2);
    // With "none" stored, the row has no combination to offer, so entry 1 is missing and only none
    // and record remain.
    EXPECT_EQ(tags(pane->actionRows[1]->popUp), (std::vector<int>{2, 3}));
    EXPECT_EQ(pane->actionRows[1]->recorder->value, "none");
    EXPECT_EQ(pane->stickyRows[0]->popUp->currentData().toInt(), 1);  // 5,000 characters, shown, no crash
    // A number where text belongs is read as its digits: a combination that shows as stored.
    EXPECT_EQ(pane->transcriptRows[0]->popUp->currentData().toInt(), 1);
}

TEST_F(KeysPaneTest, TitlesAndCaptions) {
    EXPECT_EQ(SettingsHotkeysTab::singleKeyTitle("fn"), L10n::localized("dictation.settings.hotkeys.key.fn"));
    // A name the pane does not know gets the title of the command key, not an empty text.
    EXPECT_EQ(SettingsHotkeysTab::singleKeyTitle("anything"), L10n::localized("dictation.settings.hotkeys.key.command"));
    EXPECT_EQ(SettingsHotkeysTab::voiceKeyChoices().size(), 6u);
    // The right Command key is folded into fn, since both are Right Ctrl here. The left one stays
    // a choice of its own, which leaves six.
    EXPECT_EQ(SettingsHotkeysTab::voiceKeyChoice("command_right"), "fn");
    EXPECT_EQ(SettingsHotkeysTab::voiceKeyChoice("command_left"), "command_left");
    EXPECT_EQ(SettingsHotkeysTab::holderTitle(HotkeyHolder::command("add_word")),
              L10n::localized("dictation.settings.hotkeys.action.addWord"));
    // A command without a title is shown by its stored name, so a message about it can still say
    // which one holds the key.
    EXPECT_EQ(SettingsHotkeysTab::holderTitle(HotkeyHolder::command("gone")), "gone");
    struct Case {
        std::string key;
        RecordPress press;
        std::string text;
    };
    // The caption depends on the kind of key and on the press: a combination and a single key have
    // texts of their own, Alt held has another, and no key has no caption.
    for (const Case& c : std::vector<Case>{
             {"none", RecordPress::hold, ""},
             {"ctrl+alt+z", RecordPress::toggle, L10n::localized("dictation.settings.hotkeys.behavior.comboToggle", {"Super+Alt+Z"})},
             {"ctrl+alt+z", RecordPress::hold, L10n::localized("dictation.settings.hotkeys.behavior.comboHold", {"Super+Alt+Z"})},
             {"shift", RecordPress::toggle, L10n::localized("dictation.settings.hotkeys.behavior.singleToggle", {"Shift"})},
             {"option", RecordPress::hold, L10n::localized("dictation.settings.hotkeys.behavior.modifierHold", {"Alt"})},
         })
        EXPECT_EQ(SettingsHotkeysTab::behaviorCaption(c.key, c.press), c.text) << c.key;

    struct VoiceKey {
        std::string hold, handsfree, caption;
    };
    // The same key for both uses gets the caption with one name. As soon as they differ, the
    // caption names both, with fn as Right Ctrl and control as Super.
    for (const VoiceKey& v : std::vector<VoiceKey>{
             {"fn", "fn", L10n::localized("settings.basic.voice.key.caption", {"Right Ctrl"})},
             {"fn", "control", L10n::localized("settings.basic.voice.key.separate.caption", {"Right Ctrl", "Super"})},
             {"fn", "ctrl+alt+z", L10n::localized("settings.basic.voice.key.separate.caption", {"Right Ctrl", "Super+Alt+Z"})},
         }) {
        Config config;
        config.voiceKeyHold = v.hold;
        config.voiceKeyHandsfree = v.handsfree;
        EXPECT_EQ(SettingsHotkeysTab::voiceKeyCaptionText(config), v.caption) << v.handsfree;
    }
}

TEST_F(KeysPaneTest, TheBasicPagesVoiceKeyPopUpSharesOneKeyOrShowsSeparateKeys) {
    auto pane = makePane();
    auto controls = pane->basicPageVoiceKeyControls();
    ASSERT_EQ(controls.size(), 2u);
    // Callers may ask again without getting a second set of controls, so the pop-up the pane
    // updates stays the one on the page.
    EXPECT_EQ(pane->basicPageVoiceKeyControls(), controls);  // the same views again
    // Tag -2 stands for separate keys. It is offered only while the two stored keys differ, and by
    // default both are fn.
    EXPECT_EQ(pane->voiceKeyPopUp->findData(-2), -1);
    EXPECT_EQ(pane->voiceKeyPopUp->currentIndex(), 0);  // "fn"
    // Choosing Alt sets both voice keys in one save.
    const int alt = pane->voiceKeyPopUp->findData(QString("option"), Qt::UserRole + 1);
    // Entries for single keys are found by the key name kept under UserRole + 1, not by the tag,
    // so the choose helper does not fit here.
    pane->voiceKeyPopUp->setCurrentIndex(alt);
    emit pane->voiceKeyPopUp->activated(alt);
    EXPECT_EQ(domain.stored()["voice_key_hold"], "option");
    EXPECT_EQ(domain.stored()["voice_key_handsfree"], "option");
    EXPECT_EQ(pane->voiceKeyPopUp->currentData(Qt::UserRole + 1).toString(), "option");
    // More keys: the pop-up goes back to the stored key and the keys pane is asked for.
    int opened = 0;
    pane->onOpenKeyPane = [&] { ++opened; };
    // Tag -1 leads to the keys pane and is not a key. Leaving it selected would show something
    // that is not stored, so the pop-up must return to "option".
    choose(pane->voiceKeyPopUp, -1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(pane->voiceKeyPopUp->currentData(Qt::UserRole + 1).toString(), "option");
    domain.store({{"voice_key_hold", "fn"}, {"voice_key_handsfree", "control"}});
    pane->loadValues(Config::reload());
    // fn and control differ, so no single key describes the setting and the entry for separate
    // keys is both added and selected.
    EXPECT_EQ(pane->voiceKeyPopUp->currentData().toInt(), -2);
    // The right Command key is Right Ctrl here: one key, offered once, and the stored value reads
    // as that choice.
    domain.store({{"voice_key_hold", "command_right"}, {"voice_key_handsfree", "fn"}});
    pane->loadValues(Config::reload());
    EXPECT_EQ(pane->voiceKeyPopUp->currentData(Qt::UserRole + 1).toString(), "fn");
    // Collects the visible titles without the separators, whose empty texts would otherwise count
    // as duplicates of each other.
    QStringList titles;
    for (int i = 0; i < pane->voiceKeyPopUp->count(); ++i)
        if (!pane->voiceKeyPopUp->itemText(i).isEmpty()) titles << pane->voiceKeyPopUp->itemText(i);
    EXPECT_EQ(titles.count(tx("dictation.settings.hotkeys.key.fn")), 1) << titles.join(", ").toStdString();
    // removeDuplicates returns how many entries it took out, so 0 means that no title was offered
    // twice.
    EXPECT_EQ(titles.removeDuplicates(), 0) << titles.join(", ").toStdString();
}

TEST_F(KeysPaneTest, AClashAsksBeforeTheKeyMovesAndCancelStoresNothing) {
    // These two values together put the trim command on Ctrl+Alt+Y, which is the key and the
    // holder the dialog names below.
    domain.store({{"transformTrimKeyCode", 16}, {"transformTrimModifiers", 0x900}});
    auto pane = makePane();
    auto* plain = pane->modeRow(RecordSlot::voicePlain);
    // The raw text of the file is kept, so the check after Cancel also catches a rewrite that
    // would leave the values the same.
    const std::string before = test::readFile(domain.file());

    answer = 1;  // Cancel
    plain->recorder->start();
    typeKey(plain->recorder->button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, L10n::localized("dictation.settings.hotkeys.clash.title",
                                                 {"Ctrl+Alt+Y", L10n::localized("popup.contextMenu.transform.trim")}));
    EXPECT_EQ(alerts[0].buttons, (Strings{L10n::localized("dictation.settings.hotkeys.clash.move"),
                                          L10n::localized("dictation.settings.hotkeys.clash.cancel")}));
    EXPECT_EQ(test::readFile(domain.file()), before);
    EXPECT_EQ(plain->popUp->currentData().toInt(), 2);  // the stored "none" again

    answer = 0;  // Move
    domain.newLines();
    plain->recorder->start();
    typeKey(plain->recorder->button, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, 0x79);
    // What the dialog calls Ctrl+Alt+Y is stored as "alt+cmd+y": the stored cmd is the Ctrl key,
    // and alt comes before it in the fixed order.
    EXPECT_EQ(domain.stored()["voice_plain_key"], "alt+cmd+y");
    EXPECT_FALSE(domain.stored().contains("transformTrimModifiers"));  // back to 0, the default
    // The key was taken from a clipboard command, so that side has to be told. Taking one from a
    // dictation command, as in the next test, leaves this count at 0.
    EXPECT_EQ(clipboardMoves, 1);
    // Freeing the old holder and setting the new one count as one change, not two.
    EXPECT_EQ(changes, 1);
    const auto infos = domain.newMessages("INFO");
    // Only the start of the line is compared, up to the bracket that opens the last list, so what
    // the log says there is left open.
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const std::string& line) {
        return line.starts_with("hotkeys: moving Ctrl+Alt+Y to [slot:voice_plain] from [] [");
    }));
    EXPECT_EQ(plain->popUp->currentData().toInt(), 1);
}

TEST_F(KeysPaneTest, APopupKeyCanOnlyBeAcknowledgedAndAnotherTriggerMovesToNone) {
    auto pane = makePane();
    auto* translate = pane->modeRow(RecordSlot::translate);
    // Ctrl+Shift+V opens the history: it stays where it is.
    translate->recorder->start();
    // The answer is still 0, which means Move in a dialog with two buttons. Here the only button
    // is the acknowledgement, so the same answer must change nothing.
    typeKey(translate->recorder->button, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, 0x56);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText,
              L10n::localized("dictation.settings.hotkeys.clash.fixed", {L10n::localized("status.showHistory")}));
    EXPECT_EQ(alerts[0].buttons.size(), 1u);
    EXPECT_EQ(Config::reload().hotkeyTranslate, "ctrl+alt+t");

    // The add-word key (Super+Alt+R) for translation: Move gives it over and add word has none.
    translate->recorder->start();
    typeKey(translate->recorder->button, Qt::Key_R, Qt::MetaModifier | Qt::AltModifier, 0x72);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, L10n::localized("dictation.settings.hotkeys.clash.title",
                                                 {"Super+Alt+R", L10n::localized("dictation.settings.hotkeys.action.addWord")}));
    // Super+Alt+R is stored as "ctrl+alt+r". Both sides are checked, because a move that set only
    // the new holder would leave two triggers on one key.
    EXPECT_EQ(Config::reload().hotkeyTranslate, "ctrl+alt+r");
    EXPECT_EQ(Config::reload().hotkeyAddWord, "none");
    EXPECT_EQ(clipboardMoves, 0);
}

TEST_F(KeysPaneTest, ARefusedSaveReportsAndShowsWhatTheSettingsHold) {
    auto pane = makePane();
    const bool stored = pane->enterCommit->isChecked();
    // A settings file that cannot be parsed makes the save fail. The pane was loaded before this,
    // so it still holds good values to go back to.
    test::writeFile(domain.file(), "{ not JSON");
    pane->enterCommit->click();
    EXPECT_EQ(saveFailures, 1);
    EXPECT_EQ(changes, 0);
    // The value that was not written is neither read back nor shown.
    EXPECT_EQ(Config::reload().enterCommit, stored);
    // The click has already flipped the checkbox, so the pane must set it back after the refusal.
    EXPECT_EQ(pane->enterCommit->isChecked(), stored);
    // Through the clash dialog (Right Ctrl is the hands-free key) the refusal is told the same way.
    choose(pane->modeRow(RecordSlot::voicePlain)->popUp, 100);
    // The dialog comes before the save: it is shown and answered with Move, and only then does the
    // write fail. That adds the second failure but no change.
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(saveFailures, 2);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(clipboardMoves, 0);
    // The unreadable file keeps its content: neither attempt may replace it with fresh settings.
    EXPECT_EQ(test::readFile(domain.file()), "{ not JSON");
}

TEST_F(KeysPaneTest, OneRecorderListensAtATimeAndHidingThePaneStopsIt) {
    auto pane = makePane();
    auto* hold = pane->modeRow(RecordSlot::voiceHold);
    auto* sticky = pane->stickyRows[0].get();
    // Choosing the record entry starts listening at once and shows the recorder, which the row
    // hides while a single key is stored.
    choose(hold->popUp, 3);
    EXPECT_TRUE(hold->recorder->isRecording);
    EXPECT_FALSE(hold->recorder->container->isHidden());
    choose(sticky->popUp, 3);
    EXPECT_FALSE(hold->recorder->isRecording);
    EXPECT_TRUE(hold->recorder->container->isHidden());
    EXPECT_TRUE(sticky->recorder->isRecording);
    // Had the second start been reported before the first stop, the last report would be false
    // while a recorder is still listening.
    EXPECT_EQ(recording, (std::vector<bool>{true, false, true}));  // the other stop comes first
    // A hidden pane must not go on catching keys, so leaving it ends the recording and reports the
    // stop.
    pane->paneDidHide();
    EXPECT_FALSE(sticky->recorder->isRecording);
    EXPECT_EQ(recording.back(), false);
    // Starting and abandoning recordings saves nothing, even though another entry was chosen in
    // both pop-ups.
    EXPECT_EQ(changes, 0);
}

TEST_F(KeysPaneTest, NoticesShowForNoVoiceKeyAndForSharedKeys) {
    // All three triggers have to be cleared for the notice, because translation has a key of its
    // own by default.
    domain.store({{"voice_key_hold", "none"}, {"voice_key_handsfree", "none"}, {"record_key_translate", "none"}});
    auto pane = makePane();
    EXPECT_FALSE(pane->noShortcutRow->isHidden());
    EXPECT_EQ(pane->noShortcutNote->text(), tx("dictation.settings.hotkeys.noShortcut"));
    // This replaces the stored settings as a whole, so the three triggers above are back at their
    // defaults. One of those is ctrl+alt+t for translation, which the plain voice key now shares.
    domain.store({{"voice_plain_key", "ctrl+alt+t"}});
    layouts = 0;
    pane->loadValues(Config::reload());
    EXPECT_TRUE(pane->noShortcutRow->isHidden());
    EXPECT_FALSE(pane->duplicateCallout->isHidden());
    EXPECT_EQ(pane->duplicateCallout->detailLabel->text().toStdString(), HotkeyConflicts::cautionDetail(Config::reload()));
    EXPECT_GT(layouts, 0);
    // Loading the same values again shows and hides nothing, so no new layout is asked for. The
    // count is cleared first because the load before it did report.
    layouts = 0;
    pane->loadValues(Config::reload());
    EXPECT_EQ(layouts, 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
