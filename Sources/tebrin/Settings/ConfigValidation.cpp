/*
 * Turns raw settings values into ones the rest of the program can use. Text is trimmed and
 * lower-cased, then matched against a list or a parser; numbers are clamped to a range. The shared
 * helpers hold the matching, clamping and logging, and the Config methods supply the key, the
 * limits and the fallback. Zero has a meaning of its own for the window sizes and for the two
 * limits at the end, so those take a different path from plain clamping.
 */
#include "tebrin/Settings/Config.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/HUDColor.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/ConfigFields.h"

#include <algorithm>
#include <cmath>

// The rules that every dictation value read from the domain passes. A rejected or clamped value is
// never an error for the caller: the rule logs one ERROR line and gives its fallback.
namespace varnoli {
namespace {
using config_fields::realText;

void logError(const std::string& message) { appLog().log(LogLevel::error, message); }

std::string folded(std::string_view raw) { return lowercasedASCII(trimmed(raw)); }

template <size_t N>
std::string joined(const std::array<std::string_view, N>& list) {
    std::string text;
    for (std::string_view member : list) {
        if (!text.empty()) text += ", ";
        text += member;
    }
    return text;
}

// The list members must be lower case, because the raw value is folded before the search: " Glass
// " matches "glass". The folded form is returned, while the log shows the raw text. The fallback
// is not looked up, so it has to be a member itself for the result to be a listed value.
template <size_t N>
std::string oneOf(std::string_view key, std::string_view raw, const std::array<std::string_view, N>& list,
                  std::string_view fallback) {
    std::string value = folded(raw);
    if (std::find(list.begin(), list.end(), value) != list.end()) return value;
    logError(std::string(key) + " '" + std::string(raw) + "' is not one of " + joined(list) + " — falling back to " +
             std::string(fallback));
    return std::string(fallback);
}

// Two overloads let inRange print either number type; a third type such as int would be ambiguous
// between them.
std::string numberText(int64_t value) { return std::to_string(value); }
std::string numberText(double value) { return realText(value); }

// NaN must be kept out by the caller, since its comparisons are false and clamp would hand it
// back. low must not exceed high. The limits themselves are valid and log nothing.
template <class T>
T inRange(std::string_view key, T value, T low, T high) {
    T clamped = std::clamp(value, low, high);
    if (clamped != value)
        logError(std::string(key) + " " + numberText(value) + " is outside " + numberText(low) + "-" +
                 numberText(high) + " — using " + numberText(clamped));
    return clamped;
}

// A size of zero means "not set"; a value that is no number counts as not set too.
double sizeInRange(std::string_view key, double value, double low, double high) {
    // Zero leaves before the clamp, which would otherwise raise it to the low limit and turn "not
    // set" into a real size. NaN and infinity give 0 without a log line, unlike in finiteInRange.
    if (value == 0 || !std::isfinite(value)) return 0.0;
    return inRange(key, value, low, high);
}

double finiteInRange(std::string_view key, double value, double fallback, double low, double high) {
    // Infinity is caught here as well as NaN, so it gives the fallback and not the nearer limit:
    // an infinite timeout becomes 60, while 1000 becomes 300.
    if (!std::isfinite(value)) {
        logError(std::string(key) + " is not a number — falling back to " + realText(fallback));
        return fallback;
    }
    return inRange(key, value, low, high);
}

}  // namespace

std::string Config::normalizeHotkey(std::string_view raw) {
    // No list is checked here: text that is not blank passes in its folded form, blank text
    // becomes "none", and nothing is logged.
    std::string value = folded(raw);
    return value.empty() ? "none" : value;
}

RecordPress Config::normalizeRecordPress(std::string_view raw) {
    // The parser sees the folded text, so case and outer spaces do not matter. The if tests
    // whether a value is present, so an enumerator equal to zero still counts as a match.
    if (auto press = parseRecordPress(folded(raw))) return *press;
    logError("record press '" + std::string(raw) + "' is not hold or toggle — falling back to toggle");
    return RecordPress::toggle;
}

DictationFinish Config::normalizeDictationFinish(std::string_view raw) {
    if (auto finish = parseDictationFinish(folded(raw))) return *finish;
    logError("dictation_finish '" + std::string(raw) + "' is not plain or format — falling back to plain");
    return DictationFinish::plain;
}

ListeningDisplay Config::normalizeListeningDisplay(std::string_view raw) {
    if (auto display = parseListeningDisplay(folded(raw))) return *display;
    logError("listening_display '" + std::string(raw) +
             "' is not instant, realtime_handsfree or realtime — falling back to realtime_handsfree");
    return ListeningDisplay::realtimeHandsfree;
}

SettingsWindowMode Config::normalizeSettingsWindowMode(std::string_view raw) {
    if (auto mode = parseSettingsWindowMode(folded(raw))) return *mode;
    logError("settings_window_mode '" + std::string(raw) + "' is not basic or advanced — falling back to basic");
    return SettingsWindowMode::basic;
}

std::string Config::normalizeHUDDisplay(std::string_view raw) {
    return oneOf("hud_display", raw, validHUDDisplays, "standard");
}
std::string Config::normalizeVoiceEditProvider(std::string_view raw) {
    return oneOf("voice_edit_provider", raw, validVoiceEditProviders, "same");
}
std::string Config::normalizeVoiceEditReasoningEffort(std::string_view raw) {
    return oneOf("voice_edit_reasoning_effort", raw, validVoiceEditReasoningEfforts, "same");
}
std::string Config::normalizeMenuBarIconStyle(std::string_view raw) {
    return oneOf("menu_bar_icon_style", raw, validMenuBarIconStyles, "bars");
}
std::string Config::normalizeHUDPosition(std::string_view raw) {
    return oneOf("hud_position", raw, validHUDPositions, "bottom_center");
}
std::string Config::normalizeHUDStylePreset(std::string_view raw) {
    return oneOf("hud_style_preset", raw, validHUDStylePresets, "standard");
}
std::string Config::normalizeHUDColorPreset(std::string_view raw) {
    return oneOf("hud_color_preset", raw, validHUDColorPresets, "standard");
}
std::string Config::normalizeHUDBackground(std::string_view raw) {
    return oneOf("hud_background", raw, validHUDBackgrounds, "glass");
}
std::string Config::normalizeStickyMode(std::string_view raw) {
    return oneOf("sticky_mode", raw, validStickyModes, "off");
}
std::string Config::normalizeStickyColorPreset(std::string_view raw) {
    return oneOf("sticky_default_color_preset", raw, validStickyColorPresets, "standard");
}
std::string Config::normalizeBackend(std::string_view raw) {
    return oneOf("format_backend", raw, validBackends, "apple");
}
std::string Config::normalizeFormatPromptPreset(std::string_view raw) {
    return oneOf("format_prompt_preset", raw, validFormatPromptPresets, "standard");
}
std::string Config::normalizeRecognitionBackend(std::string_view raw) {
    return oneOf("recognition_backend", raw, validRecognitionBackends, "apple");
}
std::string Config::normalizeOpenAIThinking(std::string_view raw) {
    return oneOf("openai_thinking", raw, validOpenAIThinking, "default");
}
std::string Config::normalizeOpenAIReasoningEffort(std::string_view raw) {
    return oneOf("openai_reasoning_effort", raw, validOpenAIReasoningEfforts, "low");
}
std::string Config::normalizeMuteOutputFallback(std::string_view raw) {
    return oneOf("mute_output_fallback", raw, validMuteOutputFallbacks, "off");
}

std::string Config::normalizeHUDColor(std::string_view raw, std::string_view fallback) {
    // The raw text goes to the parser unfolded. The colour is then written out again by hex, so
    // accepted input ends in that function's form; the fallback is returned exactly as given.
    if (auto colour = HUDColor::parse(raw)) return HUDColor::hex(*colour);
    logError("'" + std::string(raw) + "' is not a #RRGGBB colour — falling back to " + std::string(fallback));
    return std::string(fallback);
}

// 0 stays 0, 100 becomes 168 and 1500 becomes 1200; a negative width is also raised to 168.
double Config::normalizeHUDWidth(double value) { return sizeInRange("hud_width", value, 168.0, 1200.0); }
double Config::normalizeHUDHeight(double value) { return sizeInRange("hud_height", value, 56.0, 500.0); }
double Config::normalizeHUDCornerRadius(double value) {
    // Zero is an ordinary value here, the low limit itself, and stays 0; only a non-finite radius
    // gives 14.
    return finiteInRange("hud_corner_radius", value, 14.0, 0.0, 40.0);
}
double Config::normalizeOpenAITimeout(double value) {
    return finiteInRange("openai_timeout_seconds", value, 60.0, 10.0, 300.0);
}
double Config::normalizeReadbackRate(double value) { return finiteInRange("readback_rate", value, 0.6, 0.4, 1.0); }
double Config::normalizeSilenceSeconds(double value) {
    return finiteInRange("auto_stop_silence_seconds", value, 10.0, 1.5, 30.0);
}

int64_t Config::normalizeHUDOpacityPercent(int64_t value) {
    // The type is spelled out because the literals are int: deduction from them and an int64_t
    // value would conflict.
    return inRange<int64_t>("hud_opacity_percent", value, 40, 100);
}
int64_t Config::normalizeHUDScalePercent(int64_t value) { return inRange<int64_t>("hud_scale_percent", value, 70, 200); }
int64_t Config::normalizeStickyMaxCount(int64_t value) { return inRange<int64_t>("sticky_max_count", value, 1, 200); }
int64_t Config::normalizeMaxTokens(int64_t value) { return inRange<int64_t>("max_tokens", value, 256, 64000); }

// A plain clamp to 50-5000 would lose 0, which means no limit, so the valid range has a gap: 0
// stays, and 1 to 49 become 50. -1 gives 0, and 6000 gives 5000.
int64_t Config::normalizeReadbackMaxChars(int64_t value) {
    const std::string shown = "readback_max_chars " + std::to_string(value);
    if (value < 0) {
        logError(shown + " is negative — treating it as 0, which reads the whole transcript");
        return 0;
    }
    if (value >= 1 && value < 50) {
        logError(shown + " is below 50 — using 50 (use 0 for no limit)");
        return 50;
    }
    if (value > 5000) {
        logError(shown + " is above 5000 — using 5000 (use 0 for no limit)");
        return 5000;
    }
    return value;
}

// Same shape as the readback limit: -3 gives 0, 0 stays, 3 gives 5, and 90000 gives 86400.
int64_t Config::normalizeMaxRecordingSeconds(int64_t value) {
    const std::string shown = "max_recording_seconds " + std::to_string(value);
    if (value < 0) {
        logError(shown + " is negative — treating it as 0, which turns the hard stop off");
        return 0;
    }
    // Zero must not be caught here: raising it to 5 would turn a disabled stop into a stop after
    // five seconds.
    if (value >= 1 && value < 5) {
        logError(shown + " is below 5 — using 5 (use 0 to turn the stop off)");
        return 5;
    }
    // A day is 24 × 60 × 60 = 86400 seconds, and exactly that value passes without a log line.
    if (value > 86400) {
        logError(shown + " is longer than a day — clamped to 86400 (use 0 for no limit)");
        return 86400;
    }
    return value;
}

}  // namespace varnoli
