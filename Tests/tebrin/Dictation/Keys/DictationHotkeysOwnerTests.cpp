// The dictation hotkeys owner on the fake desktop hotkeys and the fake tap.
#include "KeyMonitorTimeline.h"

#include "Platform/fake/FakeGlobalHotkeys.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <functional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::KeyMonitorTimeline;
using Phase = DictationHotkeys::Phase;
using Calls = std::vector<std::string>;
using Edge = GlobalHotkeys::Edge;

constexpr uint32_t cmd = HotkeyManager::cmdKey, shift = HotkeyManager::shiftKey, alt = HotkeyManager::optionKey,
                   ctrl = HotkeyManager::controlKey;
constexpr uint32_t keyT = 17, keyR = 15, keyS = 1, keyV = 9, keyD = 2, keyJ = 38, keyK = 40;

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class Owner {
public:
    test::SettingsTestDomain domain;
    FakeGlobalHotkeys desktop;
    KeyMonitorTimeline line{false};
    Config config;
    Phase phase = Phase::idle;
    Calls calls;
    DictationHotkeys hotkeys{line.environment(), line.gate()};

    Owner() {
        HotkeyManager::useService(&desktop);
        line.adopt(hotkeys.keyMonitor());
        hotkeys.legacyFastTrigger = "ctrl+alt+shift+d";
        hotkeys.phase = [this] { return phase; };
        hotkeys.pressStyle = [this](RecordSlot slot) { return RecordSlots::press(slot, config); };
        hotkeys.slotMode = [this](RecordSlot slot) { return RecordSlots::mode(slot, config); };
        hotkeys.onMode = [this](DictationMode mode, bool handsFree) {
            calls.push_back("mode " + std::string(rawValue(mode)) + (handsFree ? " hands-free" : " held"));
        };
        hotkeys.onStopAndProcess = [this] { calls.push_back("stop"); };
        hotkeys.onCancel = [this] { calls.push_back("cancel"); };
        hotkeys.onLatched = [this] { calls.push_back("latched"); };
        hotkeys.onRetarget = [this](DictationMode mode) { calls.push_back("retarget " + std::string(rawValue(mode))); };
        hotkeys.onHoldPendingBegan = [this] { calls.push_back("began"); };
        hotkeys.onHoldPendingCancelled = [this] { calls.push_back("cancelled"); };
        hotkeys.onCommand = [this](const HotkeyCommand& command) { calls.push_back("command " + command.label); };
        hotkeys.onFlash = [this](const std::string& message, double seconds) {
            calls.push_back("flash " + message + " " + std::to_string(int(seconds)));
        };
        hotkeys.frontmostDescription = [] { return std::string("Editor (org.example.editor)"); };
    }
    ~Owner() {
        HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);
        HotkeyManager::useService(nullptr);
    }

    std::set<std::pair<uint32_t, uint32_t>> registered() const {
        std::set<std::pair<uint32_t, uint32_t>> combinations;
        for (const auto& [id, combination] : desktop.added) combinations.insert(combination);
        return combinations;
    }
    void press(uint32_t key, uint32_t modifiers, Edge edge = Edge::press) {
        for (const auto& [id, combination] : desktop.added)
            if (combination == std::pair{key, modifiers}) {
                desktop.fire(id, edge);
                return;
            }
        ADD_FAILURE() << "no hotkey for " << key << "/" << modifiers;
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    // The owner's phase as the dictation service reports it.
    void set(Phase now) {
        phase = now;
        hotkeys.syncRecordingState();
    }
};

// ---- Registration ----

TEST(DictationHotkeysRegistration, TheDefaultsRegisterTranslateTheCommandsAndTheBuiltInKey) {
    Owner owner;
    owner.hotkeys.onRegistered = [&](const Config&) { owner.calls.push_back("registered"); };
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_EQ(owner.registered(), (std::set<std::pair<uint32_t, uint32_t>>{
                                      {keyT, ctrl | alt}, {keyR, ctrl | alt}, {keyS, ctrl | alt}, {keyV, ctrl | cmd},
                                      {keyD, ctrl | alt | shift}}));
    EXPECT_EQ(owner.hotkeys.activeTriggers,
              (std::map<RecordSlot, std::string>{{RecordSlot::voiceHold, "fn:hold"},
                                                 {RecordSlot::voiceHandsfree, "fn:toggle"},
                                                 {RecordSlot::translate, "ctrl+alt+t"},
                                                 {RecordSlot::voicePlain, "none"},
                                                 {RecordSlot::voiceFormat, "none"}}));
    EXPECT_EQ(owner.hotkeys.activeCommands, (std::map<std::string, std::string>{
                                                {"add_word", "ctrl+alt+r"}, {"sticky_note", "ctrl+alt+s"},
                                                {"paste_last", "ctrl+cmd+v"}}));
    EXPECT_EQ(owner.take(), Calls{"registered"});
    EXPECT_EQ(owner.hotkeys.summary(), "voice_hold=fn:hold voice_handsfree=fn:toggle translate=ctrl+alt+t "
                                       "voice_plain=none voice_format=none built-in=ctrl+alt+shift+d tap=off");

    // The presses reach their callbacks.
    owner.press(keyT, ctrl | alt);
    owner.press(keyT, ctrl | alt, Edge::release);
    owner.press(keyD, ctrl | alt | shift);
    owner.press(keyS, ctrl | alt);
    EXPECT_EQ(owner.take(), (Calls{"mode translate hands-free", "mode fast hands-free", "command sticky_note"}));
    // Registering again replaces everything.
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_EQ(owner.desktop.added.size(), 5u);
}

TEST(DictationHotkeysRegistration, AShadowedSlotIsLeftWithoutATriggerAndNoFlash) {
    Owner owner;
    owner.config.voicePlainKey = "ctrl+alt+t";
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_EQ(owner.hotkeys.activeTriggers[RecordSlot::voicePlain], "none");
    EXPECT_TRUE(contains(owner.domain.newMessages("WARN"), "hotkey 'ctrl+alt+t' for voice_plain is already registered for "
                                                           "translate — voice_plain is left with no trigger"));
    EXPECT_TRUE(owner.take().empty());
}

TEST(DictationHotkeysRegistration, ATakenCombinationFallsBackToTheBuiltInOneAndFlashesOnlyWhenThatFailsToo) {
    Owner owner;
    owner.config.hotkeyTranslate = "ctrl+alt+j";
    owner.desktop.taken.insert({keyJ, ctrl | alt});
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_EQ(owner.hotkeys.activeTriggers[RecordSlot::translate], "ctrl+alt+t");
    EXPECT_TRUE(contains(owner.domain.newMessages("WARN"), "falling back to the built-in hotkey 'ctrl+alt+t'"));
    EXPECT_TRUE(owner.take().empty());

    owner.desktop.taken.insert({keyT, ctrl | alt});
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_EQ(owner.hotkeys.activeTriggers[RecordSlot::translate], "ctrl+alt+j");
    EXPECT_EQ(owner.take(), Calls{"flash A dictation shortcut could not be registered — another application may use it 4"});
}

TEST(DictationHotkeysRegistration, ACommandWithoutADefaultHasNoFallback) {
    Owner owner;
    owner.config.hotkeyOpenDictionary = "ctrl+alt+k";
    owner.desktop.taken.insert({keyK, ctrl | alt});
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_FALSE(owner.hotkeys.activeCommands.contains("open_dictionary"));
    EXPECT_EQ(owner.take().size(), 1u);  // the flash
    // A command this application cannot run is left out without a flash.
    owner.hotkeys.commandIsAvailable = [](const HotkeyCommand& command) { return command.label != "open_dictionary"; };
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_TRUE(owner.take().empty());
    EXPECT_TRUE(contains(owner.domain.newMessages("INFO"),
                         "hotkey 'ctrl+alt+k' for open_dictionary is not registered — this app has no handler for it"));
}

TEST(DictationHotkeysRegistration, TheBuiltInKeyGivesWayToAConfiguredOne) {
    Owner owner;
    owner.config.voiceFormatKey = "ctrl+alt+shift+d";
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_TRUE(contains(owner.domain.newMessages("INFO"), "the built-in dictation hotkey 'ctrl+alt+shift+d' is already a "
                                                           "configured trigger — not registering it twice"));
    owner.press(keyD, ctrl | alt | shift);
    EXPECT_EQ(owner.take(), Calls{"mode format hands-free"});
    // An unreadable built-in key is an error and a flash.
    owner.hotkeys.legacyFastTrigger = "ctrl+alt+nothing";
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_EQ(owner.take().size(), 1u);
}

TEST(DictationHotkeysRegistration, WithoutTheKeyboardNothingIsRegistered) {
    Owner owner;
    owner.hotkeys.ownsGlobalInput = false;
    owner.hotkeys.registerHotkeys(owner.config);
    EXPECT_TRUE(owner.desktop.added.empty());
    EXPECT_EQ(owner.hotkeys.activeTriggers, DictationHotkeys::triggersWithoutGlobalInput());
    EXPECT_TRUE(owner.take().empty());
}

TEST(DictationHotkeysRegistration, AShortHoldLatchesAndALongOneStops) {
    Owner owner;
    owner.config.hotkeyTranslate = "ctrl+alt+j";
    owner.config.pressTranslate = RecordPress::hold;
    owner.hotkeys.registerHotkeys(owner.config);
    owner.take();

    owner.press(keyJ, ctrl | alt);
    owner.phase = Phase::recording;  // the recording started
    owner.line.advanceTo(0.25);
    owner.press(keyJ, ctrl | alt, Edge::release);
    EXPECT_EQ(owner.take(), (Calls{"mode translate held", "flash Listening — press the voice key again to stop 3", "latched"}));
    EXPECT_TRUE(contains(owner.domain.newMessages("INFO"), "hold to record: held 0.25s, under 0.4s — latching, press again to stop"));
    // The next press reaches the controller, which stops; its release does nothing.
    owner.press(keyJ, ctrl | alt);
    owner.press(keyJ, ctrl | alt, Edge::release);
    EXPECT_EQ(owner.take(), Calls{"mode translate held"});

    owner.phase = Phase::idle;
    owner.press(keyJ, ctrl | alt);
    owner.phase = Phase::recording;
    owner.line.advanceTo(0.75);
    owner.press(keyJ, ctrl | alt, Edge::release);
    EXPECT_EQ(owner.take(), (Calls{"mode translate held", "stop"}));
    // A start that was refused: the release does nothing.
    owner.phase = Phase::idle;
    owner.press(keyJ, ctrl | alt);
    owner.press(keyJ, ctrl | alt, Edge::release);
    EXPECT_EQ(owner.take(), Calls{"mode translate held"});
}

// ---- The key monitor ----

TEST(DictationHotkeysMonitor, TheDefaultsBindTheFnHoldAndDoubleTapAndStartTheTap) {
    Owner owner;
    EXPECT_EQ(DictationHotkeys::gestureBindings(owner.config),
              (std::vector<RecordSlot>{RecordSlot::voiceHold, RecordSlot::voiceHandsfree}));
    EXPECT_FALSE(DictationHotkeys::chordSlot(owner.config));
    EXPECT_TRUE(DictationHotkeys::listeningKeysWanted(owner.config));
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, true);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
    EXPECT_EQ(owner.hotkeys.keyMonitor().gestures().size(), 2u);
    EXPECT_FALSE(owner.hotkeys.keyMonitor().hasChord());
    EXPECT_TRUE(owner.line.tap->enabled);

    // A double tap of fn starts a hands-free dictation in the voice keys' mode, and one more
    // press of fn stops it through the controller's toggle.
    owner.line.flags(0, 63, KeyMonitorTimeline::fn);
    owner.line.flags(0.05, 63, 0);
    owner.line.flags(0.15, 63, KeyMonitorTimeline::fn);
    owner.line.flags(0.2, 63, 0);
    EXPECT_EQ(owner.take(), (Calls{"began", "cancelled", "began", "cancelled", "mode format hands-free"}));
    owner.set(Phase::recording);
    owner.line.flags(1, 63, KeyMonitorTimeline::fn);
    owner.line.flags(1.1, 63, 0);
    EXPECT_EQ(owner.take(), Calls{"mode format hands-free"});
    owner.set(Phase::idle);

    // A hold records while held.
    owner.line.flags(2, 63, KeyMonitorTimeline::fn);
    owner.line.advanceTo(2.3);
    owner.set(Phase::recording);
    owner.line.flags(2.6, 63, 0);
    EXPECT_EQ(owner.take(), (Calls{"began", "mode format held", "stop"}));
}

TEST(DictationHotkeysMonitor, TwoHoldsOnOverlappingKeysCannotBothBind) {
    Owner owner;
    owner.config.voiceKeyHold = "command";
    owner.config.voicePlainKey = "command_left";
    owner.config.voicePlainPress = RecordPress::hold;
    EXPECT_EQ(DictationHotkeys::gestureBindings(owner.config),
              (std::vector<RecordSlot>{RecordSlot::voiceHold, RecordSlot::voiceHandsfree}));
    EXPECT_EQ(owner.domain.newErrors(),
              std::vector<std::string>{"two hotkeys use the same gesture key ('command_left:hold') — ignoring it for voice_plain"});
    owner.config.voicePlainPress = RecordPress::toggle;
    EXPECT_EQ(DictationHotkeys::gestureBindings(owner.config),
              (std::vector<RecordSlot>{RecordSlot::voiceHold, RecordSlot::voiceHandsfree, RecordSlot::voicePlain}));
}

TEST(DictationHotkeysMonitor, NoListeningKeysAndNoStickyNotesStopTheTap) {
    Owner owner;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    ASSERT_TRUE(owner.hotkeys.keyMonitorActive);
    owner.config.voiceKeyHold = "none";
    owner.config.voiceKeyHandsfree = "ctrl+alt+j";
    owner.config.enterCommit = false;
    owner.config.escCancel = false;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    EXPECT_FALSE(owner.hotkeys.keyMonitorActive);
    EXPECT_FALSE(owner.hotkeys.keyMonitor().hasTap());
    owner.config.stickyMode = "auto";
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
    owner.config.stickyMode = "off";
    owner.hotkeys.stickyNoteCount = [] { return 2; };
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
    owner.hotkeys.ownsGlobalInput = false;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    EXPECT_FALSE(owner.hotkeys.keyMonitorActive);
}

TEST(DictationHotkeysMonitor, TheChordStartsItsSlotAndRetargetsAHeldFnRecording) {
    Owner owner;
    owner.config.voiceFormatKey = "fn_shift_left";
    owner.config.dictationFinish = DictationFinish::plain;
    EXPECT_EQ(DictationHotkeys::chordSlot(owner.config), RecordSlot::voiceFormat);
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    ASSERT_TRUE(owner.hotkeys.keyMonitor().hasChord());
    constexpr uint64_t fn = KeyMonitorTimeline::fn, leftShift = KeyMonitorTimeline::leftShift;

    // Pressed twice: a format dictation hands-free.
    owner.line.flags(0, 56, leftShift);
    owner.line.flags(0.05, 63, fn | leftShift);
    owner.line.flags(0.1, 63, leftShift);
    owner.line.flags(0.2, 63, fn | leftShift);
    owner.line.flags(0.25, 63, leftShift);
    owner.line.flags(0.3, 56, 0);
    EXPECT_EQ(owner.take(), (Calls{"began", "cancelled", "began", "mode format hands-free"}));

    // A held fn recording from idle, then Shift joins: the recording becomes the chord's.
    owner.line.flags(2, 63, fn);
    owner.line.advanceTo(2.3);
    owner.set(Phase::recording);
    owner.line.flags(2.4, 56, fn | leftShift);
    owner.line.flags(2.5, 56, fn);
    owner.line.flags(2.6, 63, 0);
    EXPECT_EQ(owner.take(), (Calls{"began", "mode fast held", "retarget format", "stop"}));
}

TEST(DictationHotkeysMonitor, ReturnAndEscapeFollowThePhase) {
    Owner owner;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    // Escape while idle: nothing is armed, nothing happens.
    EXPECT_FALSE(owner.line.keyDown(0, 53));
    owner.set(Phase::recording);
    EXPECT_TRUE(owner.line.keyDown(1, 36));
    EXPECT_TRUE(owner.line.keyUp(1.1, 36));
    EXPECT_EQ(owner.take(), Calls{"stop"});
    EXPECT_TRUE(contains(owner.domain.newMessages("INFO"), "Return commit key -> stopAndProcess (frontmost=Editor (org.example.editor))"));
    owner.set(Phase::processing);
    EXPECT_FALSE(owner.line.keyDown(2, 36));  // Return means nothing while processing
    owner.line.keyUp(2.05, 36);
    owner.set(Phase::idle);
    owner.set(Phase::processing);
    owner.hotkeys.processingStage = [] { return std::string("recognition"); };
    EXPECT_TRUE(owner.line.keyDown(3, 53));
    EXPECT_EQ(owner.take(), Calls{"cancel"});
    auto info = owner.domain.newMessages("INFO");
    EXPECT_TRUE(contains(info, "Esc cancel key -> cancel (phase=processing, stage=recognition, frontmost=Editor (org.example.editor))"));
    EXPECT_TRUE(contains(info, "Esc cancel key: phase=still busy 0 ms after the key (stage=recognition)"));
}

TEST(DictationHotkeysMonitor, AFailedStartIsNotRetriedUntilForced) {
    Owner owner;
    owner.line.tapCreationFails = true;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, true);
    EXPECT_FALSE(owner.hotkeys.keyMonitorActive);
    EXPECT_TRUE(owner.hotkeys.keyMonitorStartFailed);
    EXPECT_EQ(owner.take(), Calls{"flash The voice keys cannot be watched on this desktop — key combinations still work 6"});
    owner.line.tapCreationFails = false;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, true);
    EXPECT_EQ(owner.line.tapsMade, 1);
    EXPECT_FALSE(owner.hotkeys.keyMonitorActive);
    owner.hotkeys.applyKeyMonitorSetting(owner.config, true, true);
    EXPECT_EQ(owner.line.tapsMade, 2);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
    EXPECT_FALSE(owner.hotkeys.keyMonitorStartFailed);
    EXPECT_TRUE(owner.take().empty());
}

// The setup assistant forces an apply at every change of its facts, the reload row and a change of
// the voice keys too: only the last makes a new tap.
TEST(DictationHotkeysMonitor, AForcedApplyKeepsATapMadeForTheSameKeysAndRebuildsOneForOthers) {
    Owner owner;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, true);
    ASSERT_EQ(owner.line.tapsMade, 1);
    owner.domain.newMessages("INFO");
    owner.hotkeys.holdsKeyMonitorUntilTrusted = true;  // the setup assistant opened
    for (int i = 0; i < 3; ++i) owner.hotkeys.applyKeyMonitorSetting(owner.config, true, true);
    EXPECT_EQ(owner.line.tapsMade, 1);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
    EXPECT_TRUE(owner.domain.newMessages("INFO").empty());

    struct Change {
        const char* what;
        std::function<void(Config&)> edit;
    };
    const Change changes[] = {
        {"the hold key", [](Config& c) { c.voiceKeyHold = "option"; }},
        {"Return", [](Config& c) { c.enterCommit = false; }},
        {"Escape", [](Config& c) { c.escCancel = false; }},
    };
    int made = 1;
    for (const Change& change : changes) {
        change.edit(owner.config);
        owner.hotkeys.applyKeyMonitorSetting(owner.config, true, true);
        EXPECT_EQ(owner.line.tapsMade, ++made) << change.what;
        owner.hotkeys.applyKeyMonitorSetting(owner.config, true, true);
        EXPECT_EQ(owner.line.tapsMade, made) << change.what;
    }
    // The kept tap watches the keys now in force: the hold is on Option.
    owner.line.flags(10, 58, KeyMonitorTimeline::option);
    owner.line.advanceTo(10.5);
    EXPECT_EQ(owner.take(), (Calls{"began", "mode format held"}));
}

TEST(DictationHotkeysMonitor, TheTapWaitsForTheGrantWhileTheSetupAssistantHoldsIt) {
    Owner owner;
    bool trusted = false;
    owner.hotkeys.isTrusted = [&] { return trusted; };
    owner.hotkeys.holdsKeyMonitorUntilTrusted = true;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, true, true);
    EXPECT_FALSE(owner.hotkeys.keyMonitor().hasTap());
    EXPECT_TRUE(owner.take().empty());
    EXPECT_TRUE(contains(owner.domain.newMessages("INFO"), "key monitor: waiting for the Accessibility grant from the setup "
                                                           "assistant before creating the event tap"));
    trusted = true;
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, true);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
    EXPECT_FALSE(owner.hotkeys.holdsKeyMonitorUntilTrusted);
}

TEST(DictationHotkeysMonitor, AHoldThatBeganWhileProcessingNeitherStopsNorCancels) {
    Owner owner;
    owner.config.voiceKeyHold = "option";
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    owner.set(Phase::processing);
    owner.line.flags(0, 58, KeyMonitorTimeline::option);
    owner.line.advanceTo(0.5);
    owner.set(Phase::recording);  // whatever the controller did with it
    owner.line.flags(0.6, 58, 0);
    owner.line.flags(1, 58, KeyMonitorTimeline::option);
    owner.line.advanceTo(1.5);
    owner.line.click(1.6);
    EXPECT_EQ(owner.take(), (Calls{"began", "mode format held", "began", "mode format held"}));
}

TEST(DictationHotkeysMonitor, AnInterruptedHoldCancelsTheRecordingItStarted) {
    Owner owner;
    owner.config.voiceKeyHold = "option";
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    owner.line.flags(0, 58, KeyMonitorTimeline::option);
    owner.line.advanceTo(0.5);
    owner.set(Phase::recording);
    owner.line.keyDown(0.6, 0, KeyMonitorTimeline::option);
    owner.line.flags(0.7, 58, 0);
    EXPECT_EQ(owner.take(), (Calls{"began", "mode format held", "cancel"}));
}

TEST(DictationHotkeysMonitor, TheRecoveredTapIsActiveAgainAndALostOneIsNot) {
    Owner owner;
    int deactivated = 0;
    owner.hotkeys.onDeactivated = [&] { ++deactivated; };
    owner.hotkeys.applyKeyMonitorSetting(owner.config, false, false);
    TapEvent timeout;
    timeout.type = TapEvent::Type::disabledByTimeout;
    owner.line.send(1, timeout);
    EXPECT_FALSE(owner.hotkeys.keyMonitorActive);
    EXPECT_EQ(deactivated, 1);
    owner.line.advanceTo(6);
    EXPECT_TRUE(owner.hotkeys.keyMonitorActive);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
