/*
 * Rewrites the per-mode hotkeys and the global push-to-talk switch as a recording key and press
 * for each mode. migrate goes through the mode table, lets translate turn each old value into a
 * key and press, and stores what differs from the defaults. The old keys are removed afterwards,
 * so present turns false and a later call does nothing. All writes go to the one settings domain
 * and are flushed together at the end.
 */
#include "tebrin/Settings/LegacyRecordKeys.h"

#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Preferences.h"

#include <nlohmann/json.hpp>

namespace varnoli::LegacyRecordKeys {
namespace {

// One row ties a mode's old hotkey to the two settings that replace it.
struct Mode {
    const char* name;  // the dictation mode's raw value
    const char* legacyKey;
    const char* newKey;
    const char* newPressKey;
    const char* defaultKey;  // the legacy form's default trigger, and the new form's
};

constexpr Mode modes[] = {
    {"fast", "hotkey_fast", "record_key_fast", "record_press_fast", "ctrl+alt+z"},
    {"format", "hotkey_format", "record_key_format", "record_press_format", "ctrl+alt+x"},
    {"translate", "hotkey_translate", "record_key_translate", "record_press_translate", "ctrl+alt+t"},
};

PreferencesStore& domain() { return *Config::resolvedDefaults().store; }
// A missing key reads as null, so any other value counts as stored, even one of the wrong kind.
bool stored(const std::string& key) { return !domain().value(key).is_null(); }

}  // namespace

// The transparent comparator allows a lookup by string_view without building a string. The set is
// built on first use and lives as long as the program.
const std::set<std::string, std::less<>>& gestureNames() {
    static const std::set<std::string, std::less<>> names = {
        "double_control",       "double_option",        "double_shift",         "double_globe",
        "hold_globe",           "double_command_right", "double_command_left",  "double_command_either"};
    return names;
}

bool present() {
    for (const char* key : {"push_to_talk", "hotkey_fast", "hotkey_format", "hotkey_translate"})
        if (stored(key)) return true;
    return false;
}

Translation translate(std::string_view value, bool pushToTalk) {
    static const std::pair<std::string_view, Translation> gestures[] = {
        {"double_control", {"control", RecordPress::toggle}},
        {"double_option", {"option", RecordPress::toggle}},
        {"double_shift", {"shift", RecordPress::toggle}},
        {"double_globe", {"fn", RecordPress::toggle}},
        {"hold_globe", {"fn", RecordPress::hold}},
        {"double_command_left", {"command_left", RecordPress::toggle}},
        {"double_command_right", {"command_right", RecordPress::toggle}},
        {"double_command_either", {"command", RecordPress::toggle}},
    };
    std::string key = Config::normalizeHotkey(value);
    // A gesture brings its own press and pushToTalk is ignored: "hold_globe" gives "fn" held even
    // with the switch off, and "double_globe" gives "fn" toggled even with it on.
    for (const auto& [name, translation] : gestures)
        if (name == key) return translation;
    return {key, pushToTalk ? RecordPress::hold : RecordPress::toggle};
}

void migrate() {
    if (!present()) return;
    // Read once before the loop because all modes share it; a missing or unreadable switch counts
    // as off.
    bool pushToTalk = Preferences::readBool("push_to_talk").value_or(false);
    for (const Mode& mode : modes) {
        // A text, or a number in its text form; any other kind counts as missing.
        std::optional<std::string> old = Preferences::readString(mode.legacyKey);
        // Either new setting is enough to leave both alone, so a translated key is not mixed with
        // a press already chosen.
        if (stored(mode.newKey) || stored(mode.newPressKey)) {
            if (old)
                logInfo("settings: " + std::string(mode.legacyKey) + " is superseded by " + mode.newKey +
                        " — removing it");
        } else {
            // A missing hotkey is still translated because the switch may be on: with only
            // push_to_talk=true stored, no key is written but the mode's press becomes "hold".
            Translation translation = old ? translate(*old, pushToTalk)
                                          : Translation{mode.defaultKey, pushToTalk ? RecordPress::hold
                                                                                    : RecordPress::toggle};
            // Only values that differ from the new form's defaults are written.
            if (translation.key != mode.defaultKey) domain().set(mode.newKey, translation.key);
            if (translation.press == RecordPress::hold) domain().set(mode.newPressKey, "hold");
            logInfo("settings: " + std::string(mode.name) + " recording key translated from " + mode.legacyKey + "=" +
                    old.value_or("(default)") + ", push_to_talk=" + (pushToTalk ? "true" : "false") + " to " +
                    mode.newKey + "=" + translation.key + ", " + mode.newPressKey + "=" +
                    std::string(rawValue(translation.press)));
        }
        domain().remove(mode.legacyKey);
    }
    // Removed only after the loop, whether or not a mode was translated, so that no old key is
    // left to start the migration again.
    domain().remove("push_to_talk");
    if (!domain().synchronize())
        appLog().log(LogLevel::error, "settings: the translated recording keys could not be saved");
}

}  // namespace varnoli::LegacyRecordKeys
