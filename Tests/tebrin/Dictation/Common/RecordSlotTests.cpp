/*
 * Checks what each recording slot derives from the settings: its raw value, dictation mode, press
 * gesture and suggested key combination. One Config feeds a table with a row per slot, then a
 * changed finish shows which part of the result follows the settings.
 */
#include "tebrin/Dictation/Common/RecordSlot.h"

#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(RecordSlot, ModesPressesGesturesAndSuggestions) {
    Config config;
    // The general finish decides the mode of the hold and hands-free slots: plain gives fast. The
    // format slot's row expects format all the same, so it does not follow this setting.
    config.dictationFinish = DictationFinish::plain;
    config.voicePlainKey = "command_left";
    config.voicePlainPress = RecordPress::hold;
    config.voiceFormatKey = "fn_shift_left";
    config.voicePlainPress = RecordPress::hold;
    config.hotkeyTranslate = "something+else";
    struct Row {
        RecordSlot slot;
        const char* raw;
        DictationMode mode;
        bool ownPress;
        // A gesture is the key and the press joined by a colon: command_left with hold gives
        // "command_left:hold". The hold and hands-free slots have fixed fn gestures, and nullopt
        // means the slot has no gesture.
        std::optional<std::string> gesture;
        const char* suggested;
    };
    const Row rows[] = {
        {RecordSlot::voiceHold, "voice_hold", DictationMode::fast, false, "fn:hold", "ctrl+alt+z"},
        {RecordSlot::voiceHandsfree, "voice_handsfree", DictationMode::fast, false, "fn:toggle", "ctrl+alt+z"},
        {RecordSlot::translate, "translate", DictationMode::translate, true, std::nullopt, "ctrl+alt+t"},
        {RecordSlot::voicePlain, "voice_plain", DictationMode::fast, true, "command_left:hold", "ctrl+alt+z"},
        {RecordSlot::voiceFormat, "voice_format", DictationMode::format, true, std::nullopt, "ctrl+alt+z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.slot), row.raw);
        EXPECT_EQ(parseRecordSlot(row.raw), row.slot);
        EXPECT_EQ(RecordSlots::mode(row.slot, config), row.mode);
        EXPECT_EQ(RecordSlots::hasOwnPress(row.slot), row.ownPress);
        EXPECT_EQ(RecordSlots::gestureID(row.slot, config), row.gesture);
        EXPECT_EQ(RecordSlots::suggestedCombination(row.slot), row.suggested);
        EXPECT_NE(RecordSlots::localizedLabel(row.slot), RecordSlots::labelKey(row.slot));
    }
    // The mode is worked out from the config at each call, so the changed finish moves hands-free
    // from fast to format.
    config.dictationFinish = DictationFinish::format;
    EXPECT_EQ(RecordSlots::mode(RecordSlot::voiceHandsfree, config), DictationMode::format);
    // Parsing takes the stored spelling "voice_hold", not the enumerator's name.
    EXPECT_EQ(parseRecordSlot("voiceHold"), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
