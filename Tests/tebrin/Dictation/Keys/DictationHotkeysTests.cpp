/*
 * Pins down which edits of a Config make DictationHotkeys::configChange report a change, and of
 * which kind. Each case builds two default Configs, alters one or both, and compares the returned
 * flags for triggers, actions and listening. A table covers single edits, including ones that must
 * raise no flag, and a second test covers several edits together and both argument orders.
 */
#include "tebrin/Dictation/Keys/DictationHotkeys.h"

#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <functional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Change = DictationHotkeys::ConfigChange;

TEST(DictationHotkeysConfigChange, FlagsEachKindOfTriggerEditOnItsOwn) {
    // The flags stand in the order triggers, actions, listening. Keys and press modes of the
    // recording slots raise the first, command keys the second, and the Enter and Escape settings
    // the third.
    const Change none{}, triggers{true, false, false}, actions{false, true, false}, listening{false, false, true};
    const std::pair<const char*, std::function<void(Config&)>> edits[] = {
        {"hold key", [](Config& c) { c.voiceKeyHold = "option"; }},
        {"hands-free key", [](Config& c) { c.voiceKeyHandsfree = "ctrl+alt+j"; }},
        {"translate key written otherwise", [](Config& c) { c.hotkeyTranslate = "alt+ctrl+t"; }},
        {"translate press", [](Config& c) { c.pressTranslate = RecordPress::hold; }},
        {"plain key", [](Config& c) { c.voicePlainKey = "shift"; }},
        {"plain press", [](Config& c) { c.voicePlainPress = RecordPress::hold; }},
        {"format key", [](Config& c) { c.voiceFormatKey = "fn_shift_left"; }},
        {"format press", [](Config& c) { c.voiceFormatPress = RecordPress::hold; }},
        {"add word", [](Config& c) { c.hotkeyAddWord = "ctrl+alt+w"; }},
        {"open dictionary", [](Config& c) { c.hotkeyOpenDictionary = "ctrl+alt+d"; }},
        {"sticky", [](Config& c) { c.hotkeySticky = "none"; }},
        {"paste last", [](Config& c) { c.hotkeyPasteLast = "ctrl+cmd+b"; }},
        {"edit selection", [](Config& c) { c.hotkeyEditSelection = "ctrl+alt+e"; }},
        {"enter", [](Config& c) { c.enterCommit = false; }},
        {"escape", [](Config& c) { c.escCancel = false; }},
        {"finish", [](Config& c) { c.dictationFinish = DictationFinish::plain; }},
        {"listening display", [](Config& c) { c.listeningDisplay = ListeningDisplay::instant; }},
        {"HUD", [](Config& c) { c.hudPosition = "top_center"; }},
        {"sticky mode", [](Config& c) { c.stickyMode = "always"; }},
        // A command holding a gesture name counts as unset, like "none".
        {"command set to a gesture key", [](Config& c) { c.hotkeyOpenDictionary = "control"; }},
        {"command set to the chord", [](Config& c) { c.hotkeyEditSelection = "fn_shift_left"; }},
        {"command set to an old gesture", [](Config& c) { c.hotkeyOpenDictionary = "double_globe"; }},
        {"HUD colour", [](Config& c) { c.hudTextColor = "#000000"; }},
    };
    // Paired with edits by position alone: eight trigger rows, five command rows, two listening
    // rows, then eight that raise nothing. A new edit needs its result at the same index.
    const Change expected[] = {triggers, triggers, triggers, triggers, triggers, triggers,  triggers,  triggers,
                               actions,  actions,  actions,  actions,  actions,  listening, listening, none,
                               none,     none,     none,     none,     none,     none,      none};
    // Catches a row added to one table only; it cannot notice two rows that have been swapped.
    static_assert(std::size(edits) == std::size(expected));
    for (size_t i = 0; i < std::size(edits); ++i) {
        // Fresh Configs on each pass keep an earlier edit from adding its flag to a later row.
        Config before, after;
        edits[i].second(after);
        EXPECT_EQ(DictationHotkeys::configChange(before, after), expected[i]) << edits[i].first;
    }
}

TEST(DictationHotkeysConfigChange, CombinesFlagsAndComparesBothWays) {
    Config before, after;
    after.voiceKeyHold = "none";
    after.hotkeyAddWord = "none";
    after.escCancel = false;
    EXPECT_EQ(DictationHotkeys::configChange(before, after), (Change{true, true, true}));
    // Setting a key to "none" and setting it back must both be reported, so swapping the arguments
    // gives the same flags.
    EXPECT_EQ(DictationHotkeys::configChange(after, before), (Change{true, true, true}));
    EXPECT_EQ(DictationHotkeys::configChange(after, after), Change{});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
