/*
 * Checks the text shown to the user for a stored trigger, be it a single key, a gesture, a chord
 * or a combination. One form of triggerLabel takes the stored string as it is, the other a key
 * together with a way of pressing it, and both have to agree on the result. The key names come
 * from the interface language in force, which L10n holds for the whole process.
 */
#include "tebrin/Dictation/Keys/TriggerLabel.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(ConfigTriggerLabels, ShowKeyNamesGesturesChordsAndCombinations) {
    // Labels need not be unique: fn and command_right both show as Right Ctrl, so a label cannot
    // be turned back into its trigger.
    const std::pair<const char*, std::string> cases[] = {
        {"", "Not set"},
        {"none", "Not set"},
        {"None", "None"},  // not the exact "none": ends at the combination display, unchanged
        {"fn", "Right Ctrl"},
        {"control", "Super"},
        {"option", "Alt"},
        {"shift", "Shift"},
        {"command", "Ctrl"},
        {"command_left", "Left Ctrl"},
        {"command_right", "Right Ctrl"},
        {"fn:hold", "Hold Right Ctrl"},
        {"fn:toggle", "Right Ctrl Right Ctrl"},
        {"shift:toggle", "Shift Shift"},
        {"command:toggle", "Ctrl Ctrl"},
        {"command_left:toggle", "Left Ctrl Left Ctrl"},
        {"command_right:hold", "Hold Right Ctrl"},
        {"fn_shift_left", "Right Ctrl + Left Shift"},
        {"ctrl+alt+t", "Super+Alt+T"},
        {"Fn", "Fn"},  // compared as stored: no trimming or lower-casing
        {" fn", " fn"},
    };
    for (const auto& [trigger, label] : cases) EXPECT_EQ(triggerLabel(trigger), label) << trigger;
}

// Hold and toggle make sense for one key alone. A chord, a combination or an unset trigger gives
// the same label as without a press.
TEST(ConfigTriggerLabels, KeyAndPressIgnoreThePressOfAnythingButASingleKey) {
    EXPECT_EQ(triggerLabel("option", RecordPress::toggle), "Alt Alt");
    EXPECT_EQ(triggerLabel("command_right", RecordPress::toggle), "Right Ctrl Right Ctrl");
    EXPECT_EQ(triggerLabel("fn", RecordPress::hold), "Hold Right Ctrl");
    EXPECT_EQ(triggerLabel("ctrl+alt+t", RecordPress::hold), triggerLabel("ctrl+alt+t"));
    EXPECT_EQ(triggerLabel("fn_shift_left", RecordPress::toggle), "Right Ctrl + Left Shift");
    EXPECT_EQ(triggerLabel("none", RecordPress::hold), "Not set");
}

TEST(ConfigTriggerLabels, FollowTheInterfaceLanguage) {
    L10n::apply(AppLanguage::ja);
    // Japanese puts the word for holding after the key, so the label is a translated pattern and
    // not a prefix glued to the name.
    EXPECT_EQ(triggerLabel("fn:hold"), "右Ctrl 長押し");
    EXPECT_EQ(triggerLabel("command_left:toggle"), "左Ctrl 左Ctrl");
    EXPECT_EQ(triggerLabel(""), "未設定");
    EXPECT_EQ(Config::singleKeyGlyph("command_right"), "右Ctrl");
    EXPECT_EQ(triggerLabel("fn_shift_left"), "右Ctrl + 左Shift");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
