#pragma once
#include "tebrin/Settings/DictationFinish.h"
#include "tebrin/Settings/ListeningDisplay.h"
#include "tebrin/Settings/RecordPress.h"
#include "tebrin/Foundations/AppLanguage.h"
#include "tebrin/Settings/SettingsEnums.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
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
    // The preference keys of the dictation settings, in field order. The case names are the field
    // names, except recordKeyTranslate (field hotkeyTranslate) and recordPressTranslate (field
    // pressTranslate).
    enum class Key {
        recordKeyTranslate,
        recordPressTranslate,
        dictationFinish,
        voiceKeyHold,
        voiceKeyHandsfree,
        voicePlainKey,
        voicePlainPress,
        voiceFormatKey,
        voiceFormatPress,
        listeningDisplay,
        settingsWindowMode,
        hotkeyAddWord,
        hotkeyOpenDictionary,
        hotkeySticky,
        hotkeyPasteLast,
        hotkeyEditSelection,
        voiceEditOnSelection,
        voiceEditModel,
        voiceEditProvider,
        voiceEditBaseURL,
        voiceEditReasoningEffort,
        enterCommit,
        escCancel,
        menuBarIconStyle,
        whisperCLI,
        whisperModel,
        spokenLanguage,
        dictionaryTargetLanguage,
        learnFromCorrections,
        addWordHintCount,
        outputLanguage,
        previewModel,
        hudPosition,
        hudCustomX,
        hudCustomY,
        hudWidth,
        hudHeight,
        hudOpacityPercent,
        hudScalePercent,
        hudCornerRadius,
        hudBorder,
        hudShadow,
        hudStylePreset,
        hudColorPreset,
        hudBackground,
        hudBackgroundColor,
        hudTextColor,
        hudBorderColor,
        stickyMode,
        stickyAlsoInsert,
        stickyDefaultColorPreset,
        stickyMaxCount,
        stickyOpacityPercent,
        formatBackend,
        formatPromptPreset,
        formatFixMisreadings,
        spokenPunctuation,
        recognitionBackend,
        maxTokens,
        serverRecognition,
        serverFormatting,
        serverTranslation,
        varnoliServerDisabled,
        brindlexOrigin,
        openaiBaseURL,
        openaiModel,
        openaiTimeoutSeconds,
        openaiThinking,
        openaiReasoningEffort,
        newlineKey,
        switchInputSource,
        insertionMethod,
        insertMode,
        readback,
        readbackRate,
        readbackVoice,
        readbackMaxChars,
        showAllLanguageVoices,
        inputDeviceUID,
        sounds,
        maxRecordingSeconds,
        autoStopSilence,
        autoStopSilenceSeconds,
        muteOutputWhileListening,
        muteOutputFallback,
        whisperVAD,
        questionRecheckWhisper,
        screenContext,
        debugLog,
        controlServer,
    };
    static constexpr size_t dictationKeyCount = 90;
    static const std::array<Key, dictationKeyCount>& allKeys();  // declaration order

    // ---- Dictation settings (the order of Key) ----
    std::string hotkeyTranslate = "ctrl+alt+t";
    RecordPress pressTranslate = RecordPress::toggle;
    DictationFinish dictationFinish = DictationFinish::format;
    std::string voiceKeyHold = "fn";
    std::string voiceKeyHandsfree = "fn";
    std::string voicePlainKey = "none";
    RecordPress voicePlainPress = RecordPress::toggle;
    std::string voiceFormatKey = "none";
    RecordPress voiceFormatPress = RecordPress::toggle;
    ListeningDisplay listeningDisplay = ListeningDisplay::realtimeHandsfree;
    SettingsWindowMode settingsWindowMode = SettingsWindowMode::basic;
    std::string hotkeyAddWord = "ctrl+alt+r";
    std::string hotkeyOpenDictionary = "none";
    std::string hotkeySticky = "ctrl+alt+s";
    std::string hotkeyPasteLast = "ctrl+cmd+v";
    std::string hotkeyEditSelection = "none";
    bool voiceEditOnSelection = false;
    std::string voiceEditModel;
    std::string voiceEditProvider = "same";
    std::string voiceEditBaseURL;
    std::string voiceEditReasoningEffort = "same";
    bool enterCommit = true;
    bool escCancel = true;
    std::string menuBarIconStyle = "bars";
    std::string whisperCLI = "auto";
    std::string whisperModel = "~/.cache/varnoli/models/ggml-large-v3-turbo.bin";
    std::string spokenLanguage;            // computed by Config(): the interface language's code
    std::string dictionaryTargetLanguage;  // likewise
    bool learnFromCorrections = true;
    int64_t addWordHintCount = 0;
    std::string outputLanguage;  // empty: the spoken language
    std::string previewModel = "~/.cache/varnoli/models/ggml-small.bin";
    std::string hudPosition = "bottom_center";
    double hudCustomX = -1000000.0;  // no custom position stored yet
    double hudCustomY = -1000000.0;
    double hudWidth = 0.0;  // 0: no size set
    double hudHeight = 0.0;
    int64_t hudOpacityPercent = 80;
    int64_t hudScalePercent = 100;
    double hudCornerRadius = 14.0;
    bool hudBorder = false;
    bool hudShadow = true;
    std::string hudStylePreset = "standard";
    std::string hudColorPreset = "standard";
    std::string hudBackground = "glass";
    std::string hudBackgroundColor = "#000000";
    std::string hudTextColor = "#FFFFFF";
    std::string hudBorderColor = "#FFFFFF";
    std::string stickyMode = "off";
    bool stickyAlsoInsert = false;
    std::string stickyDefaultColorPreset = "standard";
    int64_t stickyMaxCount = 20;
    int64_t stickyOpacityPercent = 100;
    std::string formatBackend = "apple";
    std::string formatPromptPreset = "standard";
    bool formatFixMisreadings = false;
    bool spokenPunctuation = true;
    std::string recognitionBackend = "apple";
    int64_t maxTokens = 8192;
    bool serverRecognition = true;
    bool serverFormatting = true;
    bool serverTranslation = true;
    bool varnoliServerDisabled = false;  // an administrator's policy: read only when forced, never saved
    std::string brindlexOrigin = defaultBrindlexOrigin;
    std::string openaiBaseURL = defaultOpenAIBaseURL;
    std::string openaiModel = "gpt-5-nano";
    double openaiTimeoutSeconds = 60.0;
    std::string openaiThinking = "default";
    std::string openaiReasoningEffort = "low";
    std::string newlineKey = "shift_return";
    bool switchInputSource = true;
    std::string insertionMethod = "paste";
    std::string insertMode = "type";  // key "varnoli_insert_mode"
    bool readback = false;
    double readbackRate = 0.6;
    std::string readbackVoice;
    int64_t readbackMaxChars = 500;  // 0: no limit
    bool showAllLanguageVoices = false;
    std::string inputDeviceUID;
    bool sounds = true;
    int64_t maxRecordingSeconds = 300;  // 0: no hard stop
    bool autoStopSilence = true;
    double autoStopSilenceSeconds = 10.0;
    bool muteOutputWhileListening = true;
    std::string muteOutputFallback = "off";
    bool whisperVAD = true;
    bool questionRecheckWhisper = true;
    bool screenContext = true;
    bool debugLog = false;
    bool controlServer = false;

    // ---- Clipboard settings (keys are the field names; historyTTL is "historyTTLDays") ----
    bool autoPaste = true;
    EditorReturnMode editorReturnMode = EditorReturnMode::commit;
    ClickPasteMode clickPasteMode = ClickPasteMode::single;
    AppAppearance appearance = AppAppearance::system;
    AppLanguage language = AppLanguage::system;
    int64_t historyMaxCount = 1000;
    HistoryTTL historyTTL = HistoryTTL::off;
    HistorySortOrder historySortOrder = HistorySortOrder::lastCopiedAt;
    bool showStatusIcon = true;
    bool launchAtLogin = true;
    bool ocrEnabled = true;
    bool separateDictationHistory = true;
    bool saveDictationAudio = false;
    bool historyPaused = false;
    bool clipboardHistoryChoiceMade = false;
    bool clipboardHistoryDeclined = false;
    bool historySkipNext = false;
    std::vector<std::string> ignoredApps;
    bool ignoreAllAppsExceptListed = false;
    bool hideFromScreenCapture = false;
    bool apiEnabled = false;
    bool apiAllowWrite = true;
    bool apiAllowDelete = false;
    bool apiSecretDetection = true;
    bool remotePasteEnabled = false;
    std::string remotePasteHost;
    bool remotePasteRDPEnabled = true;
    bool remotePasteRustDeskEnabled = false;
    std::string remotePasteCommand = defaultRemotePasteCommand;
    bool remotePasteMenuEnabled = false;
    std::map<std::string, std::string> pasteStrategies;  // lowercased application id -> strategy
    bool relayEnabled = false;
    std::string relayCommand = defaultRelayCommand;
    bool showBetaSettingsPanes = false;
    bool updateCheckEnabled = true;
    int64_t updateCheckIntervalHours = 24;
    std::string updateFeedURL = defaultUpdateFeedURL;
    // Shortcuts: a key code and a modifier mask (Command 0x100, Shift 0x200, Option 0x800,
    // Control 0x1000; 0 means unassigned).
    int64_t hotKeyKeyCode = 9;
    int64_t hotKeyModifiers = 0x300;
    int64_t pinKeyCode = 2;
    int64_t pinModifiers = 0x100;
    int64_t pinFilterKeyCode = 3;
    int64_t pinFilterModifiers = 0x100;
    int64_t copyKeyCode = 8;
    int64_t copyModifiers = 0x100;
    int64_t deleteKeyCode = 51;
    int64_t deleteModifiers = 0x100;
    int64_t openKeyCode = 31;
    int64_t openModifiers = 0x100;
    int64_t editKeyCode = 14;
    int64_t editModifiers = 0x100;
    int64_t dictationFilterKeyCode = 15;
    int64_t dictationFilterModifiers = 0x100;
    int64_t transformRemoveNewlinesKeyCode = 0;
    int64_t transformRemoveNewlinesModifiers = 0;
    int64_t transformTrimKeyCode = 0;
    int64_t transformTrimModifiers = 0;
    int64_t transformUppercaseKeyCode = 0;
    int64_t transformUppercaseModifiers = 0;
    int64_t transformLowercaseKeyCode = 0;
    int64_t transformLowercaseModifiers = 0;
    int64_t transformUrlDecodeKeyCode = 0;
    int64_t transformUrlDecodeModifiers = 0;
    int64_t tarnavelleKeyCode = 1;
    int64_t tarnavelleModifiers = 0x100;
    double backgroundStrength = 0.5;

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
    // Reads the domain afresh, replaces the snapshot and returns the new record.
    static Config reload();
    // Reads the domain afresh as reload() does (the log's debug flag included), leaving the snapshot.
    static Config readFresh();
    // A copy of the snapshot (loaded on first use).
    static Config current();
    // Writes the values that differ from their defaults and removes the others (a clipboard key
    // whose stored value cannot be read stays); false, with an ERROR line, when the domain could
    // not be synchronised, and then the snapshot is unchanged.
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

    // ==== Triggers, languages and effective backends: pure readings of the stored texts; none
    // writes to the domain. The languages are defined here (ConfigLanguages.cpp); the triggers with
    // the dictation's keys (Dictation/Keys/ConfigTriggers.cpp), which know the hot-key syntax, and
    // the backends with the recognisers (Dictation/Recognition/ConfigBackends.cpp), which know the
    // models and what the system offers. ====

    // The keys that can be a voice key on their own, and the key chords that can.
    static constexpr std::array<std::string_view, 7> singleKeys{"fn",           "control",      "option", "shift",
                                                                "command_right", "command_left", "command"};
    static constexpr std::array<std::string_view, 1> chordKeys{"fn_shift_left"};

    // A gesture identifier is a single key, ":" and the press ("fn:toggle": fn pressed twice).
    static std::optional<std::string> gestureID(std::string_view key, RecordPress press);
    // Exactly two pieces around one ":", a single key and "hold" or "toggle" (case-sensitive).
    static std::optional<std::pair<std::string, RecordPress>> parseGestureID(std::string_view id);
    static std::string singleKeyGlyph(std::string_view key);
    // What the user sees for a stored trigger, compared exactly as stored.
    static std::string triggerLabel(std::string_view trigger);
    static std::string triggerLabel(std::string_view key, RecordPress press);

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

    // The local recogniser a record really uses: "whisper", "apple", or the stored text. "apple"
    // needs the platform's speech recogniser (the system's, unless said otherwise).
    static std::string resolveRecognitionBackend(const Config& config);
    static std::string resolveRecognitionBackend(const Config& config, bool platformRecogniserAvailable);
    // The formatting backend a "format_backend" text really uses ("auto" is "apple").
    static std::string resolveBackend(std::string_view formatBackend);
    // The output language, else the spoken language, trimmed.
    static std::string resolvedOutputLanguage(const Config& config);
    // ==== end of triggers, languages and effective backends ====
};

// The preference key of a dictation setting ("record_key_translate", ...).
std::string_view rawValue(Config::Key key);
// Exactly one of the 90 keys, case-sensitive and untrimmed; none otherwise.
std::optional<Config::Key> parseConfigKey(std::string_view raw);

}  // namespace varnoli
