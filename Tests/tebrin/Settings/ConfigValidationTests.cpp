#include "tebrin/Settings/Config.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using test::SettingsTestDomain;
using Strings = std::vector<std::string>;

struct RuleCase {
    std::function<std::string()> apply;  // the rule's result as text
    std::string result;
    std::string line;  // the ERROR line, empty for none
};

std::string number(double value) { return nlohmann::json(value).dump(); }  // 168.0, 0.4
std::string number(int64_t value) { return std::to_string(value); }

TEST(ConfigRules, GiveTheirValueOrFallBackWithOneErrorLine) {
    SettingsTestDomain domain;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using C = Config;
    const RuleCase cases[] = {
        {[] { return C::normalizeHotkey(" \n "); }, "none", ""},
        {[] { return C::normalizeHotkey(" Ctrl+Alt+K "); }, "ctrl+alt+k", ""},
        {[] { return C::normalizeHotkey("None"); }, "none", ""},
        {[] { return std::string(rawValue(C::normalizeRecordPress(" HOLD "))); }, "hold", ""},
        {[] { return std::string(rawValue(C::normalizeRecordPress("press"))); }, "toggle",
         "record press 'press' is not hold or toggle — falling back to toggle"},
        {[] { return std::string(rawValue(C::normalizeDictationFinish("Format\n"))); }, "format", ""},
        {[] { return std::string(rawValue(C::normalizeDictationFinish("fast"))); }, "plain",
         "dictation_finish 'fast' is not plain or format — falling back to plain"},
        {[] { return std::string(rawValue(C::normalizeListeningDisplay("REALTIME_HANDSFREE"))); },
         "realtime_handsfree", ""},
        {[] { return std::string(rawValue(C::normalizeSettingsWindowMode(" pro"))); }, "basic",
         "settings_window_mode ' pro' is not basic or advanced — falling back to basic"},
        {[] { return C::normalizeHUDDisplay(" Mini "); }, "mini", ""},
        {[] { return C::normalizeHUDDisplay("big"); }, "standard",
         "hud_display 'big' is not one of standard, mini — falling back to standard"},
        {[] { return C::normalizeVoiceEditReasoningEffort("max"); }, "same",
         "voice_edit_reasoning_effort 'max' is not one of same, default, minimal, low, medium, high — falling back "
         "to same"},
        {[] { return C::normalizeStickyMode("Always"); }, "always", ""},
        {[] { return C::normalizeMuteOutputFallback("MEDIA_KEY"); }, "media_key", ""},
        {[] { return C::normalizeRecognitionBackend("cloud"); }, "apple",
         "recognition_backend 'cloud' is not one of auto, apple, whisper — falling back to apple"},
        {[] { return C::normalizeHUDColor(" #ff8800", "#000000"); }, "#FF8800", ""},
        {[] { return C::normalizeHUDColor("00ff7f", "#000000"); }, "#00FF7F", ""},
        {[] { return C::normalizeHUDColor("abc", "#FFFFFF"); }, "#FFFFFF",
         "'abc' is not a #RRGGBB colour — falling back to #FFFFFF"},
        {[] { return number(C::normalizeHUDWidth(0)); }, "0.0", ""},
        {[] { return number(C::normalizeHUDWidth(-0.0)); }, "0.0", ""},
        {[=] { return number(C::normalizeHUDWidth(nan)); }, "0.0", ""},
        {[] { return number(C::normalizeHUDWidth(168)); }, "168.0", ""},
        {[] { return number(C::normalizeHUDWidth(100)); }, "168.0",
         "hud_width 100.0 is outside 168.0-1200.0 — using 168.0"},
        {[] { return number(C::normalizeHUDWidth(5000)); }, "1200.0",
         "hud_width 5000.0 is outside 168.0-1200.0 — using 1200.0"},
        {[=] { return number(C::normalizeHUDHeight(-inf)); }, "0.0", ""},
        {[] { return number(C::normalizeHUDHeight(40.5)); }, "56.0", "hud_height 40.5 is outside 56.0-500.0 — using 56.0"},
        {[=] { return number(C::normalizeHUDCornerRadius(nan)); }, "14.0",
         "hud_corner_radius is not a number — falling back to 14.0"},
        {[] { return number(C::normalizeHUDCornerRadius(-3)); }, "0.0",
         "hud_corner_radius -3.0 is outside 0.0-40.0 — using 0.0"},
        {[=] { return number(C::normalizeOpenAITimeout(inf)); }, "60.0",
         "openai_timeout_seconds is not a number — falling back to 60.0"},
        {[] { return number(C::normalizeReadbackRate(0.3)); }, "0.4",
         "readback_rate 0.3 is outside 0.4-1.0 — using 0.4"},
        {[] { return number(C::normalizeSilenceSeconds(1.5)); }, "1.5", ""},
        {[] { return number(C::normalizeSilenceSeconds(31)); }, "30.0",
         "auto_stop_silence_seconds 31.0 is outside 1.5-30.0 — using 30.0"},
        {[] { return number(C::normalizeHUDOpacityPercent(100)); }, "100", ""},
        {[] { return number(C::normalizeHUDScalePercent(250)); }, "200", "hud_scale_percent 250 is outside 70-200 — using 200"},
        {[] { return number(C::normalizeStickyMaxCount(0)); }, "1", "sticky_max_count 0 is outside 1-200 — using 1"},
        {[] { return number(C::normalizeMaxTokens(-5)); }, "256", "max_tokens -5 is outside 256-64000 — using 256"},
        {[] { return number(C::normalizeReadbackMaxChars(0)); }, "0", ""},
        {[] { return number(C::normalizeReadbackMaxChars(-1)); }, "0",
         "readback_max_chars -1 is negative — treating it as 0, which reads the whole transcript"},
        {[] { return number(C::normalizeReadbackMaxChars(10)); }, "50",
         "readback_max_chars 10 is below 50 — using 50 (use 0 for no limit)"},
        {[] { return number(C::normalizeReadbackMaxChars(5000)); }, "5000", ""},
        {[] { return number(C::normalizeReadbackMaxChars(6000)); }, "5000",
         "readback_max_chars 6000 is above 5000 — using 5000 (use 0 for no limit)"},
        {[] { return number(C::normalizeMaxRecordingSeconds(0)); }, "0", ""},
        {[] { return number(C::normalizeMaxRecordingSeconds(-2)); }, "0",
         "max_recording_seconds -2 is negative — treating it as 0, which turns the hard stop off"},
        {[] { return number(C::normalizeMaxRecordingSeconds(3)); }, "5",
         "max_recording_seconds 3 is below 5 — using 5 (use 0 to turn the stop off)"},
        {[] { return number(C::normalizeMaxRecordingSeconds(90000)); }, "86400",
         "max_recording_seconds 90000 is longer than a day — clamped to 86400 (use 0 for no limit)"},
    };
    domain.newLines();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].apply(), cases[i].result);
        EXPECT_EQ(domain.newErrors(), cases[i].line.empty() ? Strings{} : Strings{cases[i].line});
    }
}

TEST(ConfigRules, ExactParsesRefuseWhatTheTolerantRulesAccept) {
    EXPECT_EQ(parseRecordPress("HOLD"), std::nullopt);
    EXPECT_EQ(parseRecordPress("hold"), RecordPress::hold);
    EXPECT_EQ(parseListeningDisplay("realtime_handsfree"), ListeningDisplay::realtimeHandsfree);
    EXPECT_EQ(parseEditorReturnMode(" newline"), std::nullopt);
    EXPECT_EQ(parseClickPasteMode("double"), ClickPasteMode::double_);
    EXPECT_EQ(historyTTLFromDays(365), HistoryTTL::year1);
    EXPECT_EQ(historyTTLFromDays(14), std::nullopt);
}

TEST(HistoryTTL, TitlesAreInterfaceTexts) {
    test::ScopedEnv language("LANGUAGE", "en");
    EXPECT_EQ(title(HistoryTTL::off), "Off");
    EXPECT_EQ(title(HistoryTTL::year1), "1 year");
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(title(HistoryTTL::days7), "7日");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
