#pragma once
#include "tebrin/Foundations/AppLanguage.h"
#include "tebrin/Settings/DictationFinish.h"
#include "tebrin/Settings/ListeningDisplay.h"
#include "tebrin/Settings/RecordPress.h"
#include "tebrin/Settings/SettingsEnums.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {

class PreferencesStore;

// The settings domain as a pair: the store and the domain's name.
struct ResolvedDefaults {
    PreferencesStore* store = nullptr;
    std::string domain;
};

// Every setting of the system in one value record: 90 dictation settings stored under snake_case
// keys (the raw values of Config::Key, in the same order as the first 90 fields), then 66
// clipboard settings stored under lower-camel-case keys. A component takes a fresh record when it
// acts (reload() or current()); a writer changes a copy and saves it. Nothing is broadcast.
struct Config {
    // The rows of ConfigSettings.inc make the enumeration of keys and the members below with their
    // types and defaults, in the order of the rows.
    using StringList = std::vector<std::string>;
    using StringMap = std::map<std::string, std::string>;

    // The preference keys of the dictation settings, in field order. The case names are the field
    // names, except recordKeyTranslate (field hotkeyTranslate) and recordPressTranslate (field
    // pressTranslate).
    enum class Key {
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) key,
#include "tebrin/Settings/ConfigSettings.inc"
    };
    static constexpr size_t dictationKeyCount = 0
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) +1
#include "tebrin/Settings/ConfigSettings.inc"
        ;
    static const std::array<Key, dictationKeyCount>& allKeys();  // declaration order

    // Every setting, at its default (the shortcuts: a key code and a modifier mask, Command 0x100,
    // Shift 0x200, Option 0x800, Control 0x1000; 0 means unassigned).
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) type member = value;
#define CLIPBOARD_SETTING(member, preferenceKey, type, rule, value) type member = value;
#include "tebrin/Settings/ConfigSettings.inc"

    static constexpr const char* defaultBrindlexOrigin = "https://brindlex.varnoli.jp";
    static constexpr const char* defaultOpenAIBaseURL = "https://api.openai.com/v1";
    static constexpr const char* defaultRemotePasteCommand = "PATH=\"$HOME/.local/bin:$PATH\" varnoli paste-receive";
    static constexpr const char* defaultRelayCommand = "PATH=\"$HOME/.local/bin:$PATH\" varnoli sync serve";
    static constexpr const char* defaultUpdateFeedURL = "https://varnoli.jp/update-manifest.json";

    // Every field at its default; spokenLanguage and dictionaryTargetLanguage are the canonical
    // code of the interface language chosen for `system`, computed on each call.
    Config();

    // Field by field: texts by content, lists in order, maps by content, reals numerically.
    bool operator==(const Config&) const = default;

    // ---- The domain, the snapshot, reading and saving ----

    // Chosen once per process (TEBRIN_DEFAULTS_SUITE or "jp.varnoli.app"); a suite that cannot be
    // opened stops the program.
    static const ResolvedDefaults& resolvedDefaults();
    // The next use chooses the domain, reads the snapshot and seeds the prompt files afresh, as a
    // new process would: for test programs that run many tests, each with settings of its own, in
    // one process.
    static void forgetDomain();
    // Reads the domain afresh, replaces the snapshot and returns the new record.
    static Config reload();
    // Reads the domain afresh as reload() does (the log's debug flag included), leaving the snapshot.
    static Config readFresh();
    // A copy of the snapshot (loaded on first use).
    static Config current();
    // Why the settings file could not be read at the last read of the domain, naming the file;
    // none when it was read or there is none. Meanwhile the records hold the defaults with
    // historyPaused on (copies from applications the user excluded are not recorded by mistake),
    // save() refuses, and the file is never written over. Said once in the log when it begins.
    static std::optional<std::string> unreadableSettings();
    // Writes the values that differ from their defaults and removes the others (a clipboard key
    // whose stored value cannot be read stays); false, with an ERROR line, when the domain could
    // not be synchronised or its file could not be read, and then the snapshot is unchanged.
    bool save() const;

    // The base record with every present dictation setting replaced by its validated value; runs
    // the legacy key migrations first. Clipboard fields stay as in the base.
    static Config loadDictationSettings(const Config& base);
    // Every dictation setting as the value written to the domain: texts, booleans, integers,
    // reals, and enumerations as their raw text. All 90 keys.
    std::map<Key, nlohmann::json> storedValues() const;

    // ---- Debug lines ----

    // All fields in declaration order, "name=value" joined by blanks.
    std::string debugDescriptionLine() const;
    // On the new record with the old one: "name: old → new" for each field that differs.
    std::vector<std::string> changes(const Config& old) const;

    // ---- Validation of dictation values ----
    // A rule returns the value to use; a rejected or clamped value is logged at ERROR level.

    static constexpr std::array<std::string_view, 4> validVoiceEditProviders{"same", "chatgpt", "claude", "other"};
    static constexpr std::array<std::string_view, 5> validOpenAIReasoningEfforts{"default", "minimal", "low",
                                                                                 "medium", "high"};
    static constexpr std::array<std::string_view, 6> validVoiceEditReasoningEfforts{"same",   "default", "minimal",
                                                                                    "low",    "medium",  "high"};
    static constexpr std::array<std::string_view, 4> validMenuBarIconStyles{"mic", "bars", "speech", "voice"};
    static constexpr std::array<std::string_view, 5> validHUDPositions{"bottom_center", "top_center", "near_cursor",
                                                                       "near_caret", "custom"};
    static constexpr std::array<std::string_view, 4> validHUDStylePresets{"standard", "crisp", "quiet", "custom"};
    static constexpr std::array<std::string_view, 4> validHUDColorPresets{"standard", "black", "light", "custom"};
    static constexpr std::array<std::string_view, 4> validStickyColorPresets{"standard", "black", "light", "custom"};
    static constexpr std::array<std::string_view, 2> validHUDBackgrounds{"glass", "solid"};
    static constexpr std::array<std::string_view, 2> validHUDDisplays{"standard", "mini"};
    static constexpr std::array<std::string_view, 3> validStickyModes{"off", "auto", "always"};
    static constexpr std::array<std::string_view, 3> validBackends{"auto", "apple", "openai"};
    static constexpr std::array<std::string_view, 4> validFormatPromptPresets{"standard", "written", "filler_only",
                                                                              "custom"};
    static constexpr std::array<std::string_view, 3> validRecognitionBackends{"auto", "apple", "whisper"};
    static constexpr std::array<std::string_view, 2> validOpenAIThinking{"default", "off"};
    static constexpr std::array<std::string_view, 2> validMuteOutputFallbacks{"off", "media_key"};

    // Triggers: trimmed and lowercased; blank gives "none".
    static std::string normalizeHotkey(std::string_view raw);
    static RecordPress normalizeRecordPress(std::string_view raw);
    static DictationFinish normalizeDictationFinish(std::string_view raw);
    static ListeningDisplay normalizeListeningDisplay(std::string_view raw);
    static SettingsWindowMode normalizeSettingsWindowMode(std::string_view raw);

    // Texts from a closed list: trimmed and lowercased, else the fallback.
    static std::string normalizeHUDDisplay(std::string_view raw);
    static std::string normalizeVoiceEditProvider(std::string_view raw);
    static std::string normalizeVoiceEditReasoningEffort(std::string_view raw);
    static std::string normalizeMenuBarIconStyle(std::string_view raw);
    static std::string normalizeHUDPosition(std::string_view raw);
    static std::string normalizeHUDStylePreset(std::string_view raw);
    static std::string normalizeHUDColorPreset(std::string_view raw);
    static std::string normalizeHUDBackground(std::string_view raw);
    static std::string normalizeStickyMode(std::string_view raw);
    static std::string normalizeStickyColorPreset(std::string_view raw);
    static std::string normalizeBackend(std::string_view raw);
    static std::string normalizeFormatPromptPreset(std::string_view raw);
    static std::string normalizeRecognitionBackend(std::string_view raw);
    static std::string normalizeOpenAIThinking(std::string_view raw);
    static std::string normalizeOpenAIReasoningEffort(std::string_view raw);
    static std::string normalizeMuteOutputFallback(std::string_view raw);

    // "#RRGGBB" in upper case, else the given fallback.
    static std::string normalizeHUDColor(std::string_view raw, std::string_view fallback);

    // Numbers clamped into their ranges.
    static double normalizeHUDWidth(double value);
    static double normalizeHUDHeight(double value);
    static double normalizeHUDCornerRadius(double value);
    static double normalizeOpenAITimeout(double value);
    static double normalizeReadbackRate(double value);
    static double normalizeSilenceSeconds(double value);
    static int64_t normalizeHUDOpacityPercent(int64_t value);
    static int64_t normalizeHUDScalePercent(int64_t value);
    static int64_t normalizeStickyMaxCount(int64_t value);
    static int64_t normalizeMaxTokens(int64_t value);
    static int64_t normalizeReadbackMaxChars(int64_t value);
    static int64_t normalizeMaxRecordingSeconds(int64_t value);

    // ==== Voice keys and languages: pure readings of the stored texts; none writes to the domain
    // (ConfigGestures.cpp, ConfigLanguages.cpp). A trigger's label and the backends a record really
    // uses need the hot-key syntax, the models and what the system offers: dictation reads them
    // (triggerLabel, resolveRecognitionBackend, resolveBackend). ====

    // The keys that can be a voice key on their own, and the key chords that can.
    static constexpr std::array<std::string_view, 7> singleKeys{"fn",           "control",      "option", "shift",
                                                                "command_right", "command_left", "command"};
    static constexpr std::array<std::string_view, 1> chordKeys{"fn_shift_left"};

    // A gesture identifier is a single key, ":" and the press ("fn:toggle": fn pressed twice).
    static std::optional<std::string> gestureID(std::string_view key, RecordPress press);
    // Exactly two pieces around one ":", a single key and "hold" or "toggle" (case-sensitive).
    static std::optional<std::pair<std::string, RecordPress>> parseGestureID(std::string_view id);
    static std::string singleKeyGlyph(std::string_view key);

    // A language offered for recognition; onApple: the platform recogniser serves it (the rest
    // are served by whisper only).
    struct SpokenLanguage {
        std::string code;
        std::string title;
        bool onApple = false;
        friend bool operator==(const SpokenLanguage&, const SpokenLanguage&) = default;
    };
    // The 21 rows, built afresh on each call (the first row's title is an interface text).
    static std::vector<SpokenLanguage> spokenLanguages();
    // The row of a code, trimmed and lower-cased.
    static std::optional<size_t> spokenLanguageIndex(std::string_view code);
    // The language's own name ("日本語" for ja), or the language tag when none is known.
    static std::string languageName(std::string_view code);
    // The language's name in the interface language.
    static std::string languageNameInInterface(std::string_view code);

    // The output language, else the spoken language, trimmed.
    static std::string resolvedOutputLanguage(const Config& config);
    // ==== end of voice keys and languages ====
};

// The preference key of a dictation setting ("record_key_translate", ...).
std::string_view rawValue(Config::Key key);
// Exactly one of the 90 keys, case-sensitive and untrimmed; none otherwise.
std::optional<Config::Key> parseConfigKey(std::string_view raw);
// The preference key of one of the record's settings, dictation or clipboard (case-sensitive).
bool isSettingKey(std::string_view raw);

}  // namespace varnoli
