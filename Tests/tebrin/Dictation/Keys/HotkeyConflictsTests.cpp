/*
 * Checks how key settings turn into effective triggers and which holder keeps a key that several
 * claim. A Config, loaded from stored settings or filled in by hand, is resolved slot by slot and
 * command by command, with unusable text replaced by a default where there is one. Collisions
 * among the results feed the lists of losers, the caution sentences and the standing clashes. The
 * moving functions work the other way and return a Config in which one holder has taken the key
 * from the rest.
 */
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace Conflicts = HotkeyConflicts;
using Identity = HotKey::ShortcutIdentity;
using Holders = std::vector<HotkeyHolder>;
using Strings = std::vector<std::string>;
using Trigger = std::optional<Conflicts::EffectiveTrigger>;

HotkeyHolder slot(RecordSlot s) { return HotkeyHolder::of(s); }
HotkeyHolder command(const char* label) { return HotkeyHolder::command(label); }

// A user's settings file in which voice keys, commands and clipboard shortcuts collide.
Config collidingSettings(test::SettingsTestDomain& domain) {
    // Four keys end up shared: ctrl+alt+t by Translate, Plain dictation and Add a word; ctrl+alt+s
    // by two commands; ctrl+alt+p by Formatted dictation and the open shortcut; cmd+c by Paste
    // last dictation, Pin and Copy.
    domain.store({
        {"record_key_translate", "shift+t"},  // would swallow typing: falls back to ctrl+alt+t
        {"voice_plain_key", "ctrl+alt+t"},
        {"voice_format_key", "ctrl+alt+p"},
        {"hotkey_add_word", "ctrl+alt+t"},
        {"hotkey_open_dictionary", "ctrl+alt+s"},  // the sticky note's default
        {"hotkey_paste_last", "cmd+c"},
        {"openKeyCode", 35},
        {"openModifiers", 0x1800},  // Super+Alt+P
        {"pinKeyCode", 8},          // Ctrl+C like the copy shortcut
    });
    // Reloading has to come after the store, since it is what turns the stored values into a
    // Config.
    return Config::reload();
}

TEST(HotkeyConflicts, ASettingsFileWithCollidingKeys) {
    test::SettingsTestDomain domain;
    const Config config = collidingSettings(domain);

    // The hold key is left at its default, which is no key combination, so there is no trigger to
    // compare.
    EXPECT_EQ(Conflicts::effectiveTrigger(RecordSlot::voiceHold, config), Trigger{});
    // The second member tells that the default stepped in for "shift+t". Plain dictation names the
    // same combination itself, so it gets false.
    EXPECT_EQ(Conflicts::effectiveTrigger(RecordSlot::translate, config), (Trigger{{"ctrl+alt+t", true}}));
    EXPECT_EQ(Conflicts::effectiveTrigger(RecordSlot::voicePlain, config), (Trigger{{"ctrl+alt+t", false}}));
    auto sticky = *HotkeyCommands::named("sticky_note");
    EXPECT_EQ(Conflicts::effectiveTrigger(sticky, config), (Trigger{{"ctrl+alt+s", false}}));

    // A duplicate holds the combination, its slots with the winner first, and the slots that got
    // there by default. Add a word shares the key but is a command, so it appears in
    // shadowedActions below.
    EXPECT_EQ(Conflicts::duplicates(config),
              (std::vector<Conflicts::Duplicate>{
                  {"ctrl+alt+t", {RecordSlot::translate, RecordSlot::voicePlain}, {RecordSlot::translate}}}));
    // Maps the slot that loses to the slot that keeps the key.
    EXPECT_EQ(Conflicts::shadowedSlots(config), (std::map<RecordSlot, RecordSlot>{{RecordSlot::voicePlain, RecordSlot::translate}}));
    EXPECT_TRUE(Conflicts::gestureConflicts(config).empty());
    EXPECT_EQ(Conflicts::shadowedActions(config),
              (std::map<std::string, std::string>{{"add_word", "Translate"}, {"sticky_note", "Open the dictionary"}}));
    EXPECT_FALSE(Conflicts::allNone(config));

    EXPECT_EQ(Conflicts::cautionMessage(config), "Some recording keys collide");
    // The names shown differ from the stored ones: ctrl reads as Super and cmd as Ctrl. So
    // "ctrl+alt+t" becomes Super+Alt+T and "cmd+c" becomes Ctrl+C.
    EXPECT_EQ(Conflicts::cautionDetail(config),
              "Translate (default) and Plain dictation both use Super+Alt+T; Translate keeps it and Plain dictation is not "
              "registered. Translate and Add a word both use Super+Alt+T; Translate keeps it and Add a word is not registered. "
              "Open the dictionary and Keep next dictation on screen both use Super+Alt+S; Open the dictionary keeps it and "
              "Keep next dictation on screen is not registered.");

    // Each combination once: the shared Super+Alt+T of the duplicate is not repeated for add_word.
    EXPECT_EQ(Conflicts::standingClashes(config),
              (std::vector<StandingKeyClash>{
                  {"Ctrl+C", {"Pin", "Copy", "Paste last dictation"}},
                  {"Super+Alt+P", {"Open in app", "Formatted dictation"}},
                  {"Super+Alt+T", {"Translate", "Plain dictation"}},
                  {"Super+Alt+S", {"Open the dictionary", "Keep next dictation on screen"}},
              }));

    // Giving a key to one holder takes it from the others, never from the holder itself.
    EXPECT_EQ(Conflicts::clashes(slot(RecordSlot::translate), config),
              (Holders{slot(RecordSlot::voicePlain), command("add_word")}));
    // The result is a changed copy, and config keeps its collisions for the checks that follow.
    Config moved = Conflicts::movingKey(slot(RecordSlot::translate), config);
    EXPECT_EQ(moved.voicePlainKey, "none");
    EXPECT_EQ(moved.hotkeyAddWord, "none");
    // Clashes are judged by the effective key, ctrl+alt+t, but the holder's own text is not
    // rewritten and still says "shift+t".
    EXPECT_EQ(moved.hotkeyTranslate, "shift+t");
    EXPECT_EQ(moved.voicePlainPress, config.voicePlainPress);
    EXPECT_EQ(Conflicts::clipboardClashes(command("paste_last"), config),
              (std::vector<Identity>{Identity::of(HotKey::PopupShortcut::pin), Identity::of(HotKey::PopupShortcut::copy)}));
    EXPECT_EQ(Conflicts::dictationClashes(Identity::of(HotKey::PopupShortcut::copy), config), Holders{command("paste_last")});
    EXPECT_EQ(Conflicts::movingKeyToClipboard(Identity::of(HotKey::PopupShortcut::copy), config).hotkeyPasteLast, "none");
    // Once resolved, nothing stands.
    Config resolved = Conflicts::movingKeyToClipboard(Identity::of(HotKey::PopupShortcut::open), moved);
    resolved = Conflicts::movingKeyToClipboard(Identity::of(HotKey::PopupShortcut::copy), resolved);
    resolved = Conflicts::movingKey(command("open_dictionary"), resolved);
    EXPECT_EQ(Conflicts::standingClashes(resolved), std::vector<StandingKeyClash>{});
    EXPECT_EQ(Conflicts::cautionDetail(resolved), "");
}

TEST(HotkeyConflicts, TheDefaultsCollideNowhere) {
    const Config defaults;
    EXPECT_TRUE(Conflicts::duplicates(defaults).empty());
    EXPECT_TRUE(Conflicts::gestureConflicts(defaults).empty());
    EXPECT_TRUE(Conflicts::actionConflicts(defaults).empty());
    EXPECT_TRUE(Conflicts::standingClashes(defaults).empty());
    EXPECT_TRUE(Conflicts::clashes(slot(RecordSlot::voiceHold), defaults).empty());
    EXPECT_EQ(Conflicts::cautionDetail(defaults), "");
    // The message has a text even when nothing collides; an empty detail is what tells that there
    // is nothing to report.
    EXPECT_EQ(Conflicts::cautionMessage(defaults), "Some hotkeys collide");
    // Five recording slots and five commands.
    EXPECT_EQ(HotkeyHolder::all().size(), 10u);
    EXPECT_EQ(Identity::all().size(), 14u);
    EXPECT_EQ(Identity::all().front(), Identity::openHotKey());
    // Position is checked as well as size, so inserting an identity earlier in the list would fail
    // here.
    EXPECT_EQ(Identity::all()[8], Identity::tarnavelle());
}

TEST(HotkeyConflicts, GestureKeysClaimPhysicalKeysOneWay) {
    struct Case {
        const char* plain;
        RecordPress plainPress;
        const char* format;
        RecordPress formatPress;
        std::vector<Conflicts::GestureConflict> conflicts;
    };
    // A side-neutral "command" meets "command_left" in either order, and the conflict names the
    // left key. The same key with hold and with toggle is two different gestures, so the fourth
    // row is free of conflict, and so is the fn_shift_left chord shared by both slots.
    const Case cases[] = {
        {"control", RecordPress::toggle, "control", RecordPress::toggle,
         {{RecordSlot::voicePlain, RecordSlot::voiceFormat, "control:toggle"}}},
        {"command", RecordPress::hold, "command_left", RecordPress::hold,
         {{RecordSlot::voicePlain, RecordSlot::voiceFormat, "command_left:hold"}}},
        {"command_left", RecordPress::hold, "command", RecordPress::hold,
         {{RecordSlot::voicePlain, RecordSlot::voiceFormat, "command_left:hold"}}},
        {"control", RecordPress::hold, "control", RecordPress::toggle, {}},
        {"fn_shift_left", RecordPress::hold, "fn_shift_left", RecordPress::hold, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plain) + " / " + c.format);
        Config config;
        config.voicePlainKey = c.plain;
        config.voicePlainPress = c.plainPress;
        config.voiceFormatKey = c.format;
        config.voiceFormatPress = c.formatPress;
        EXPECT_EQ(Conflicts::gestureConflicts(config), c.conflicts);
        // The conflict seen from the losing slot: one other holder where a conflict is expected,
        // none otherwise.
        EXPECT_EQ(Conflicts::clashes(slot(RecordSlot::voiceFormat), config).size(), c.conflicts.size());
        // Standing clashes deal with key combinations only, so two gestures that collide do not
        // show up there.
        EXPECT_TRUE(Conflicts::standingClashes(config).empty());
    }
    // Both voice keys win the first pass; each later fn toggle loses once, to hands-free.
    Config fn;
    fn.hotkeyTranslate = "fn";
    fn.voicePlainKey = "fn";
    // Translate and Plain dictation also match each other, but no pair is listed for that: both
    // have already lost to the hands-free key, which holds fn by default.
    EXPECT_EQ(Conflicts::gestureConflicts(fn),
              (std::vector<Conflicts::GestureConflict>{{RecordSlot::voiceHandsfree, RecordSlot::translate, "fn:toggle"},
                                                       {RecordSlot::voiceHandsfree, RecordSlot::voicePlain, "fn:toggle"}}));
    EXPECT_EQ(Conflicts::cautionDetail(fn),
              "Voice key (hands-free) and Translate both use Right Ctrl Right Ctrl; Voice key (hands-free) keeps it and "
              "Translate is not registered. Voice key (hands-free) and Plain dictation both use Right Ctrl Right Ctrl; "
              "Voice key (hands-free) keeps it and Plain dictation is not registered.");
    // A gesture key never clashes with a clipboard shortcut.
    EXPECT_TRUE(Conflicts::clipboardClashes(slot(RecordSlot::voicePlain), fn).empty());
}

TEST(HotkeyConflicts, SentencesForThreeAndFourSlotsOnOneKey) {
    Config config;
    config.voiceKeyHold = "ctrl+alt+p";
    config.voicePlainKey = "ctrl+alt+p";
    config.voiceFormatKey = "ctrl+alt+p";
    // Three slots fit in one sentence that names them all and then the one that keeps the key.
    EXPECT_EQ(Conflicts::cautionDetail(config),
              "Voice key (hold), Plain dictation and Formatted dictation all use Super+Alt+P; only Voice key (hold) keeps it.");
    config.voiceKeyHandsfree = "ctrl+alt+p";
    // With a fourth slot the text turns into one sentence for each loser, three in all, each
    // naming the same winner.
    EXPECT_EQ(Conflicts::duplicateDetail(Conflicts::duplicates(config)),
              "Voice key (hold) and Voice key (hands-free) both use Super+Alt+P; Voice key (hold) keeps it and Voice key "
              "(hands-free) is not registered. Voice key (hold) and Plain dictation both use Super+Alt+P; Voice key (hold) "
              "keeps it and Plain dictation is not registered. Voice key (hold) and Formatted dictation both use Super+Alt+P; "
              "Voice key (hold) keeps it and Formatted dictation is not registered.");
    // A clipboard shortcut on the same key reports it first, with every slot.
    config.openKeyCode = 35;
    config.openModifiers = 0x1800;
    // One entry covers the whole key, with the clipboard shortcut ahead of the slots, so the four
    // slots are not reported a second time as a duplicate.
    EXPECT_EQ(Conflicts::standingClashes(config),
              (std::vector<StandingKeyClash>{{"Super+Alt+P",
                                              {"Open in app", "Voice key (hold)", "Voice key (hands-free)",
                                               "Plain dictation", "Formatted dictation"}}}));
}

TEST(HotkeyConflicts, CommandsFallBackToTheirDefaultCombination) {
    Config config;
    config.hotkeySticky = "ctrl+cmd+v";
    config.hotkeyPasteLast = "v";  // would swallow typing
    // The bare "v" is refused, and the default that replaces it, ctrl+cmd+v, is the key just given
    // to the sticky note. The loser therefore holds it by default, which viaDefault records and
    // the sentence shows as "(default)".
    auto conflicts = Conflicts::actionConflicts(config);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].action.label, "paste_last");
    EXPECT_EQ(conflicts[0].spec, "ctrl+cmd+v");
    EXPECT_EQ(conflicts[0].winner, "Keep next dictation on screen");
    EXPECT_TRUE(conflicts[0].viaDefault);
    // Only commands collide here, so the wording speaks of hotkeys and not of recording keys.
    EXPECT_EQ(Conflicts::cautionMessage(config), "Some hotkeys collide");
    EXPECT_EQ(Conflicts::actionConflictDetail(config),
              "Keep next dictation on screen and Paste last dictation (default) both use Super+Ctrl+V; Keep next dictation on "
              "screen keeps it and Paste last dictation is not registered.");
    config.hotkeyAddWord = "q";
    EXPECT_EQ(Conflicts::effectiveTrigger(*HotkeyCommands::named("add_word"), config), (Trigger{{"ctrl+alt+r", true}}));
    config.hotkeyAddWord = "control";
    // A gesture name leaves the command without a key, unlike the bare "q" above, which brings
    // back the default.
    EXPECT_EQ(Conflicts::effectiveTrigger(*HotkeyCommands::named("add_word"), config), Trigger{});
    // An unknown label gives an empty result, so a caller has to test it before use.
    EXPECT_FALSE(Conflicts::combination(command("no_such_command"), config));
    // A slot and a command are different kinds of holder, and a similar name does not make them
    // equal.
    EXPECT_FALSE(slot(RecordSlot::voiceHold) == command("voice_hold"));
    config.voicePlainKey = "bogus+key";
    // Text that cannot be read as a key leaves this slot with no trigger at all, with no default
    // taking its place.
    EXPECT_EQ(Conflicts::effectiveTrigger(RecordSlot::voicePlain, config), Trigger{});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
