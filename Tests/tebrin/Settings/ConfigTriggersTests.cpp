#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Gesture = std::optional<std::pair<std::string, RecordPress>>;

TEST(ConfigGestures, OnlySingleKeysFormGestureIdentifiers) {
    EXPECT_EQ(Config::gestureID("fn", RecordPress::toggle), "fn:toggle");
    EXPECT_EQ(Config::gestureID("command_left", RecordPress::hold), "command_left:hold");
    EXPECT_EQ(Config::gestureID("fn_shift_left", RecordPress::hold), std::nullopt);
    EXPECT_EQ(Config::gestureID("ctrl+alt+t", RecordPress::toggle), std::nullopt);
    EXPECT_EQ(Config::gestureID("FN", RecordPress::toggle), std::nullopt);
    for (std::string_view key : Config::singleKeys)
        for (RecordPress press : allRecordPresses)
            EXPECT_EQ(Config::parseGestureID(*Config::gestureID(key, press)), (Gesture{{std::string(key), press}}));
}

TEST(ConfigGestures, ParsesExactlyOneKeyAndOnePress) {
    const std::pair<const char*, Gesture> cases[] = {
        {"fn:toggle", Gesture{{"fn", RecordPress::toggle}}},
        {"shift:hold", Gesture{{"shift", RecordPress::hold}}},
        {"fn:Toggle", std::nullopt},
        {"fn:toggle:x", std::nullopt},
        {"fn::toggle", std::nullopt},
        {"ctrl:hold", std::nullopt},
        {"fn_shift_left:hold", std::nullopt},
        {"fn", std::nullopt},
        {"fn: hold", std::nullopt},
        {" fn:hold", std::nullopt},
        {":hold", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, gesture] : cases) EXPECT_EQ(Config::parseGestureID(id), gesture) << id;
}

TEST(ConfigTriggerLabels, ShowKeyNamesGesturesChordsAndCombinations) {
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
    for (const auto& [trigger, label] : cases) EXPECT_EQ(Config::triggerLabel(trigger), label) << trigger;
}

TEST(ConfigTriggerLabels, KeyAndPressIgnoreThePressOfAnythingButASingleKey) {
    EXPECT_EQ(Config::triggerLabel("option", RecordPress::toggle), "Alt Alt");
    EXPECT_EQ(Config::triggerLabel("command_right", RecordPress::toggle), "Right Ctrl Right Ctrl");
    EXPECT_EQ(Config::triggerLabel("fn", RecordPress::hold), "Hold Right Ctrl");
    EXPECT_EQ(Config::triggerLabel("ctrl+alt+t", RecordPress::hold), Config::triggerLabel("ctrl+alt+t"));
    EXPECT_EQ(Config::triggerLabel("fn_shift_left", RecordPress::toggle), "Right Ctrl + Left Shift");
    EXPECT_EQ(Config::triggerLabel("none", RecordPress::hold), "Not set");
}

TEST(ConfigTriggerLabels, FollowTheInterfaceLanguage) {
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(Config::triggerLabel("fn:hold"), "右Ctrl 長押し");
    EXPECT_EQ(Config::triggerLabel("command_left:toggle"), "左Ctrl 左Ctrl");
    EXPECT_EQ(Config::triggerLabel(""), "未設定");
    EXPECT_EQ(Config::singleKeyGlyph("command_right"), "右Ctrl");
    EXPECT_EQ(Config::triggerLabel("fn_shift_left"), "右Ctrl + 左Shift");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
