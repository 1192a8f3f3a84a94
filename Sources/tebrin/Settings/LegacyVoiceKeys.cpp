/*
 * Moves the fast and format recording slots, and the old HUD choice, into the current voice and
 * display settings. migrate runs two independent halves, one for keys and one for the display, and
 * flushes once after both. Each half gives way to new settings already stored, and removes its old
 * keys in either case. The pure translations, translate and translateDisplay, are kept apart from
 * the store; write saves differences. The slots read here are those LegacyRecordKeys::migrate
 * writes, so that migration has to run first for its results to be carried over.
 */
#include "tebrin/Settings/LegacyVoiceKeys.h"

#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Preferences.h"

#include <nlohmann/json.hpp>

namespace varnoli::LegacyVoiceKeys {
namespace {

constexpr const char* oldVoiceKeys[] = {"record_key_fast", "record_press_fast", "record_key_format",
                                        "record_press_format"};
// One stored key of these marks the whole new form as in use, and the old slots are then dropped
// untranslated.
constexpr const char* newVoiceKeys[] = {"dictation_finish", "voice_key_hold",   "voice_key_handsfree",
                                        "voice_plain_key",  "voice_plain_press", "voice_format_key",
                                        "voice_format_press"};

PreferencesStore& domain() { return *Config::resolvedDefaults().store; }
bool stored(const char* key) { return !domain().value(key).is_null(); }

// Taking the array by reference keeps its length, so one function serves both lists.
template <size_t N>
bool anyStored(const char* const (&keys)[N]) {
    for (const char* key : keys)
        if (stored(key)) return true;
    return false;
}

// A press that is missing or cannot be read as text counts as toggle.
RecordPress storedPress(const char* key) {
    auto raw = Preferences::readString(key);
    return raw ? Config::normalizeRecordPress(*raw) : RecordPress::toggle;
}

// Taken from a default-constructed Config, so write compares against the defaults in force and not
// a second copy of them.
Voice defaultVoice() {
    const Config defaults;
    return {defaults.dictationFinish, defaults.voiceKeyHold,   defaults.voiceKeyHandsfree, defaults.voicePlainKey,
            defaults.voicePlainPress, defaults.voiceFormatKey, defaults.voiceFormatPress};
}

void migrateVoiceKeys() {
    if (!anyStored(oldVoiceKeys)) return;
    if (anyStored(newVoiceKeys)) {
        logInfo("settings: the voice keys are already in the new form — removing record_key_fast / record_key_format");
    } else {
        // Missing keys take the old form's defaults, since the earlier migration stores only what
        // differs from them. With only record_press_fast="hold" stored, the fast slot is
        // ctrl+alt+z held and the format slot ctrl+alt+x toggled.
        Voice voice = translate(Preferences::readString("record_key_fast").value_or("ctrl+alt+z"),
                                storedPress("record_press_fast"),
                                Preferences::readString("record_key_format").value_or("ctrl+alt+x"),
                                storedPress("record_press_format"));
        write(voice, defaultVoice());
        logInfo("settings: the voice keys translated from record_key_fast / record_key_format to dictation_finish=" +
                std::string(rawValue(voice.finish)) + ", voice_key_hold=" + voice.hold +
                ", voice_key_handsfree=" + voice.handsfree + ", voice_plain_key=" + voice.plainKey + ":" +
                std::string(rawValue(voice.plainPress)) + ", voice_format_key=" + voice.formatKey + ":" +
                std::string(rawValue(voice.formatPress)));
    }
    // Removal comes after the reads above and happens in both cases, so these keys do not bring
    // the migration back.
    for (const char* key : oldVoiceKeys) domain().remove(key);
}

void migrateDisplay() {
    if (!stored("hud_display") && !stored("preview_live")) return;
    if (stored("listening_display")) {
        logInfo("settings: listening_display is already set — removing hud_display / preview_live");
    } else if (auto display =
                   translateDisplay(Preferences::readString("hud_display"), Preferences::readBool("preview_live"))) {
        // A choice equal to the default is not stored, though the log line still reports it.
        if (*display != Config().listeningDisplay) domain().set("listening_display", std::string(rawValue(*display)));
        logInfo("settings: the listening display translated from hud_display / preview_live to listening_display=" +
                std::string(rawValue(*display)));
    }
    domain().remove("hud_display");
    domain().remove("preview_live");
}

}  // namespace

bool present() {
    return anyStored(oldVoiceKeys) || stored("hud_display") || stored("preview_live");
}

// Fast "fn" held with format "ctrl+alt+x" toggled gives finish plain, hold "fn", handsfree "none"
// and the format slot "ctrl+alt+x" toggled. With fast "none", the same format key becomes
// handsfree, with finish format.
Voice translate(std::string_view fastKey, RecordPress fastPress, std::string_view formatKey, RecordPress formatPress) {
    const std::string fast = Config::normalizeHotkey(fastKey);
    const std::string format = Config::normalizeHotkey(formatKey);
    // One old key had one press, so it fills either hold or handsfree and leaves "none" in the
    // other.
    auto pressed = [](const std::string& key, RecordPress press, RecordPress wanted) {
        return press == wanted ? key : std::string("none");
    };
    // This start value is also the result when both old keys are "none"; plainKey stays "none" in
    // every case.
    Voice voice{DictationFinish::plain, "none", "none", "none", RecordPress::toggle, "none", RecordPress::toggle};
    if (fast == "none" && format != "none") {
        voice.finish = DictationFinish::format;
        voice.hold = pressed(format, formatPress, RecordPress::hold);
        voice.handsfree = pressed(format, formatPress, RecordPress::toggle);
    } else if (fast != "none") {
        voice.hold = pressed(fast, fastPress, RecordPress::hold);
        voice.handsfree = pressed(fast, fastPress, RecordPress::toggle);
        if (format != "none") {
            // The format slot has a press of its own, so key and press move over together.
            voice.formatKey = format;
            voice.formatPress = formatPress;
        }
    }
    return voice;
}

// A setting equal to `old` is skipped, not removed, so `old` has to describe what the domain
// currently yields.
void write(const Voice& value, const Voice& old) {
    if (value.finish != old.finish) domain().set("dictation_finish", std::string(rawValue(value.finish)));
    const std::pair<const char*, std::pair<std::string, std::string>> texts[] = {
        {"voice_key_hold", {value.hold, old.hold}},
        {"voice_key_handsfree", {value.handsfree, old.handsfree}},
        {"voice_plain_key", {value.plainKey, old.plainKey}},
        {"voice_plain_press", {std::string(rawValue(value.plainPress)), std::string(rawValue(old.plainPress))}},
        {"voice_format_key", {value.formatKey, old.formatKey}},
        {"voice_format_press", {std::string(rawValue(value.formatPress)), std::string(rawValue(old.formatPress))}},
    };
    for (const auto& [key, pair] : texts)
        if (pair.first != pair.second) domain().set(key, pair.first);
}

std::optional<ListeningDisplay> translateDisplay(const std::optional<std::string>& hudDisplay,
                                                 std::optional<bool> previewLive) {
    // Without a HUD choice, the preview switch decides alone.
    if (!hudDisplay) {
        if (!previewLive) return std::nullopt;
        return *previewLive ? ListeningDisplay::realtime : ListeningDisplay::instant;
    }
    // An absent previewLive does not equal false, so only a stored false forces instant here.
    // "mini" gives instant even with the preview on.
    if (Config::normalizeHUDDisplay(*hudDisplay) == "mini" || previewLive == false) return ListeningDisplay::instant;
    return ListeningDisplay::realtime;
}

void migrate() {
    if (!present()) return;
    migrateVoiceKeys();
    migrateDisplay();
    // One flush covers the writes and removals of both halves; a failure is logged and not passed
    // to the caller.
    if (!domain().synchronize())
        appLog().log(LogLevel::error, "settings: the translated voice keys could not be saved");
}

}  // namespace varnoli::LegacyVoiceKeys
