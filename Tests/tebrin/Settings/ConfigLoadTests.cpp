#include "tebrin/Settings/Config.h"

#include "tebrin/Settings/ConfigFields.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::SettingsTestDomain;
using Strings = std::vector<std::string>;

TEST(ConfigDefaults, LanguagesFollowTheInterfaceLanguage) {
    SettingsTestDomain domain;
    const std::pair<const char*, const char*> cases[] = {{"en", "en"}, {"ja", "ja"}, {"pt_BR", "pt"}, {"zh_CN", "zh"}};
    for (const auto& [preferred, code] : cases) {
        test::ScopedEnv language("LANGUAGE", preferred);
        Config config;
        EXPECT_EQ(config.spokenLanguage, code) << preferred;
        EXPECT_EQ(config.dictionaryTargetLanguage, code) << preferred;
    }
}

TEST(ConfigKeys, AreExactTextsInFieldOrder) {
    EXPECT_EQ(Config::allKeys().size(), 91u);
    EXPECT_EQ(rawValue(Config::allKeys()[0]), "record_key_translate");
    EXPECT_EQ(rawValue(Config::Key::insertMode), "varnoli_insert_mode");
    EXPECT_EQ(rawValue(Config::allKeys()[26]), "local_model");
    EXPECT_EQ(rawValue(Config::allKeys()[90]), "control_server");
    for (Config::Key key : Config::allKeys()) EXPECT_EQ(parseConfigKey(rawValue(key)), key);
    // The n-th key names the n-th field of the record.
    ASSERT_EQ(config_fields::dictationFields().size(), 91u);
    for (size_t i = 0; i < 91; ++i) EXPECT_EQ(config_fields::dictationFields()[i].key, rawValue(Config::allKeys()[i]));
    EXPECT_EQ(parseConfigKey("sounds"), Config::Key::sounds);
    EXPECT_EQ(parseConfigKey("Sounds"), std::nullopt);
    EXPECT_EQ(parseConfigKey(" sounds"), std::nullopt);
}

TEST(ConfigStoredValues, HoldEveryDictationSettingInItsStoredForm) {
    SettingsTestDomain domain;
    Config config;
    config.voiceFormatPress = RecordPress::hold;
    auto values = config.storedValues();
    ASSERT_EQ(values.size(), 91u);
    EXPECT_EQ(values[Config::Key::listeningDisplay], "realtime_handsfree");
    EXPECT_EQ(values[Config::Key::voiceFormatPress], "hold");
    EXPECT_EQ(values[Config::Key::settingsWindowMode], "basic");
    EXPECT_EQ(values[Config::Key::hudCustomX], -1000000.0);
    EXPECT_TRUE(values[Config::Key::hudCustomX].is_number_float());
    EXPECT_TRUE(values[Config::Key::maxTokens].is_number_integer());
    EXPECT_EQ(values[Config::Key::varnoliServerDisabled], false);
    EXPECT_EQ(values[Config::Key::insertMode], "type");
}

// Every one of the 157 keys, each with a valid value that is not its default, lands in its own
// field: the expected record is written out field by field.
TEST(ConfigLoad, EveryKeyReadsIntoItsOwnField) {
    SettingsTestDomain domain;
    json stored = {
        {"record_key_translate", "ctrl+alt+y"},
        {"record_press_translate", "hold"},
        {"dictation_finish", "plain"},
        {"voice_key_hold", "control"},
        {"voice_key_handsfree", "option"},
        {"voice_plain_key", "ctrl+alt+p"},
        {"voice_plain_press", "hold"},
        {"voice_format_key", "ctrl+alt+f"},
        {"voice_format_press", "hold"},
        {"listening_display", "realtime"},
        {"settings_window_mode", "advanced"},
        {"hotkey_add_word", "ctrl+alt+a"},
        {"hotkey_open_dictionary", "ctrl+alt+d"},
        {"hotkey_sticky", "ctrl+alt+n"},
        {"hotkey_paste_last", "ctrl+alt+l"},
        {"hotkey_edit_selection", "ctrl+alt+e"},
        {"voice_edit_on_selection", true},
        {"voice_edit_model", "edit-model"},
        {"voice_edit_provider", "claude"},
        {"voice_edit_base_url", "https://edit.example"},
        {"voice_edit_reasoning_effort", "high"},
        {"enter_commit", false},
        {"esc_cancel", false},
        {"menu_bar_icon_style", "mic"},
        {"whisper_cli", "/usr/bin/whisper-cli"},
        {"whisper_model", "~/m.bin"},
        {"local_model", "~/l.gguf"},
        {"spoken_language", "ja"},
        {"dictionary_target_language", "fr"},
        {"learn_from_corrections", false},
        {"add_word_hint_count", 3},
        {"output_language", "de"},
        {"preview_model", "~/p.bin"},
        {"hud_position", "custom"},
        {"hud_custom_x", 10.5},
        {"hud_custom_y", -20.25},
        {"hud_width", 300.0},
        {"hud_height", 100.0},
        {"hud_opacity_percent", 90},
        {"hud_scale_percent", 150},
        {"hud_corner_radius", 8.0},
        {"hud_border", true},
        {"hud_shadow", false},
        {"hud_style_preset", "crisp"},
        {"hud_color_preset", "black"},
        {"hud_background", "solid"},
        {"hud_background_color", "#112233"},
        {"hud_text_color", "#445566"},
        {"hud_border_color", "#778899"},
        {"sticky_mode", "auto"},
        {"sticky_also_insert", true},
        {"sticky_default_color_preset", "light"},
        {"sticky_max_count", 50},
        {"sticky_opacity_percent", 60},
        {"format_backend", "openai"},
        {"format_prompt_preset", "written"},
        {"format_fix_misreadings", true},
        {"spoken_punctuation", false},
        {"recognition_backend", "whisper"},
        {"max_tokens", 4096},
        {"server_recognition", false},
        {"server_formatting", false},
        {"server_translation", false},
        {"brindlex_origin", "https://dictation.example"},
        {"openai_base_url", "https://llm.example/v1"},
        {"openai_model", "model-x"},
        {"openai_timeout_seconds", 120.0},
        {"openai_thinking", "off"},
        {"openai_reasoning_effort", "medium"},
        {"newline_key", "return"},
        {"switch_input_source", false},
        {"insertion_method", "keystroke"},
        {"varnoli_insert_mode", "off"},
        {"readback", true},
        {"readback_rate", 0.8},
        {"readback_voice", "en-us"},
        {"readback_max_chars", 1000},
        {"show_all_language_voices", true},
        {"input_device_uid", "mic-1"},
        {"sounds", false},
        {"max_recording_seconds", 600},
        {"auto_stop_silence", false},
        {"auto_stop_silence_seconds", 5.0},
        {"mute_output_while_listening", false},
        {"mute_output_fallback", "media_key"},
        {"whisper_vad", false},
        {"question_recheck_whisper", false},
        {"screen_context", false},
        {"debug_log", true},
        {"control_server", true},
        {"autoPaste", false},
        {"editorReturnMode", "newline"},
        {"clickPasteMode", "double"},
        {"appearance", "dark"},
        {"language", "ja"},
        {"historyMaxCount", 500},
        {"historyTTLDays", 30},
        {"historySortOrder", "copyCount"},
        {"showStatusIcon", false},
        {"launchAtLogin", false},
        {"ocrEnabled", false},
        {"separateDictationHistory", false},
        {"saveDictationAudio", true},
        {"historyPaused", true},
        {"clipboardHistoryChoiceMade", true},
        {"clipboardHistoryDeclined", true},
        {"historySkipNext", true},
        {"ignoredApps", {"org.one", "org.two"}},
        {"ignoreAllAppsExceptListed", true},
        {"hideFromScreenCapture", true},
        {"apiEnabled", true},
        {"apiAllowWrite", false},
        {"apiAllowDelete", true},
        {"apiSecretDetection", false},
        {"remotePasteEnabled", true},
        {"remotePasteHost", "peer"},
        {"remotePasteRDPEnabled", false},
        {"remotePasteRustDeskEnabled", true},
        {"remotePasteCommand", "receive"},
        {"remotePasteMenuEnabled", true},
        {"pasteStrategies", {{"org.editor", "bracket"}}},
        {"relayEnabled", true},
        {"relayCommand", "serve"},
        {"showBetaSettingsPanes", true},
        {"updateCheckEnabled", false},
        {"updateCheckIntervalHours", 12},
        {"updateFeedURL", "https://feed.example/update-manifest.json"},
        {"backgroundStrength", 0.75},
    };
    const std::pair<const char*, int64_t Config::*> shortcuts[] = {
        {"hotKeyKeyCode", &Config::hotKeyKeyCode},
        {"hotKeyModifiers", &Config::hotKeyModifiers},
        {"pinKeyCode", &Config::pinKeyCode},
        {"pinModifiers", &Config::pinModifiers},
        {"pinFilterKeyCode", &Config::pinFilterKeyCode},
        {"pinFilterModifiers", &Config::pinFilterModifiers},
        {"copyKeyCode", &Config::copyKeyCode},
        {"copyModifiers", &Config::copyModifiers},
        {"deleteKeyCode", &Config::deleteKeyCode},
        {"deleteModifiers", &Config::deleteModifiers},
        {"openKeyCode", &Config::openKeyCode},
        {"openModifiers", &Config::openModifiers},
        {"editKeyCode", &Config::editKeyCode},
        {"editModifiers", &Config::editModifiers},
        {"dictationFilterKeyCode", &Config::dictationFilterKeyCode},
        {"dictationFilterModifiers", &Config::dictationFilterModifiers},
        {"transformRemoveNewlinesKeyCode", &Config::transformRemoveNewlinesKeyCode},
        {"transformRemoveNewlinesModifiers", &Config::transformRemoveNewlinesModifiers},
        {"transformTrimKeyCode", &Config::transformTrimKeyCode},
        {"transformTrimModifiers", &Config::transformTrimModifiers},
        {"transformUppercaseKeyCode", &Config::transformUppercaseKeyCode},
        {"transformUppercaseModifiers", &Config::transformUppercaseModifiers},
        {"transformLowercaseKeyCode", &Config::transformLowercaseKeyCode},
        {"transformLowercaseModifiers", &Config::transformLowercaseModifiers},
        {"transformUrlDecodeKeyCode", &Config::transformUrlDecodeKeyCode},
        {"transformUrlDecodeModifiers", &Config::transformUrlDecodeModifiers},
        {"tarnavelleKeyCode", &Config::tarnavelleKeyCode},
        {"tarnavelleModifiers", &Config::tarnavelleModifiers},
    };
    Config expected;
    int64_t code = 1001;
    for (const auto& [key, member] : shortcuts) {
        stored[key] = code;
        expected.*member = code++;
    }
    domain.store(stored);
    domain.force({{"varnoli_server_disabled", true}});

    expected.hotkeyTranslate = "ctrl+alt+y";
    expected.pressTranslate = RecordPress::hold;
    expected.dictationFinish = DictationFinish::plain;
    expected.voiceKeyHold = "control";
    expected.voiceKeyHandsfree = "option";
    expected.voicePlainKey = "ctrl+alt+p";
    expected.voicePlainPress = RecordPress::hold;
    expected.voiceFormatKey = "ctrl+alt+f";
    expected.voiceFormatPress = RecordPress::hold;
    expected.listeningDisplay = ListeningDisplay::realtime;
    expected.settingsWindowMode = SettingsWindowMode::advanced;
    expected.hotkeyAddWord = "ctrl+alt+a";
    expected.hotkeyOpenDictionary = "ctrl+alt+d";
    expected.hotkeySticky = "ctrl+alt+n";
    expected.hotkeyPasteLast = "ctrl+alt+l";
    expected.hotkeyEditSelection = "ctrl+alt+e";
    expected.voiceEditOnSelection = true;
    expected.voiceEditModel = "edit-model";
    expected.voiceEditProvider = "claude";
    expected.voiceEditBaseURL = "https://edit.example";
    expected.voiceEditReasoningEffort = "high";
    expected.enterCommit = false;
    expected.escCancel = false;
    expected.menuBarIconStyle = "mic";
    expected.whisperCLI = "/usr/bin/whisper-cli";
    expected.whisperModel = "~/m.bin";
    expected.localModel = "~/l.gguf";
    expected.spokenLanguage = "ja";
    expected.dictionaryTargetLanguage = "fr";
    expected.learnFromCorrections = false;
    expected.addWordHintCount = 3;
    expected.outputLanguage = "de";
    expected.previewModel = "~/p.bin";
    expected.hudPosition = "custom";
    expected.hudCustomX = 10.5;
    expected.hudCustomY = -20.25;
    expected.hudWidth = 300.0;
    expected.hudHeight = 100.0;
    expected.hudOpacityPercent = 90;
    expected.hudScalePercent = 150;
    expected.hudCornerRadius = 8.0;
    expected.hudBorder = true;
    expected.hudShadow = false;
    expected.hudStylePreset = "crisp";
    expected.hudColorPreset = "black";
    expected.hudBackground = "solid";
    expected.hudBackgroundColor = "#112233";
    expected.hudTextColor = "#445566";
    expected.hudBorderColor = "#778899";
    expected.stickyMode = "auto";
    expected.stickyAlsoInsert = true;
    expected.stickyDefaultColorPreset = "light";
    expected.stickyMaxCount = 50;
    expected.stickyOpacityPercent = 60;
    expected.formatBackend = "openai";
    expected.formatPromptPreset = "written";
    expected.formatFixMisreadings = true;
    expected.spokenPunctuation = false;
    expected.recognitionBackend = "whisper";
    expected.maxTokens = 4096;
    expected.serverRecognition = false;
    expected.serverFormatting = false;
    expected.serverTranslation = false;
    expected.varnoliServerDisabled = true;
    expected.brindlexOrigin = "https://dictation.example";
    expected.openaiBaseURL = "https://llm.example/v1";
    expected.openaiModel = "model-x";
    expected.openaiTimeoutSeconds = 120.0;
    expected.openaiThinking = "off";
    expected.openaiReasoningEffort = "medium";
    expected.newlineKey = "return";
    expected.switchInputSource = false;
    expected.insertionMethod = "keystroke";
    expected.insertMode = "off";
    expected.readback = true;
    expected.readbackRate = 0.8;
    expected.readbackVoice = "en-us";
    expected.readbackMaxChars = 1000;
    expected.showAllLanguageVoices = true;
    expected.inputDeviceUID = "mic-1";
    expected.sounds = false;
    expected.maxRecordingSeconds = 600;
    expected.autoStopSilence = false;
    expected.autoStopSilenceSeconds = 5.0;
    expected.muteOutputWhileListening = false;
    expected.muteOutputFallback = "media_key";
    expected.whisperVAD = false;
    expected.questionRecheckWhisper = false;
    expected.screenContext = false;
    expected.debugLog = true;
    expected.controlServer = true;
    expected.autoPaste = false;
    expected.editorReturnMode = EditorReturnMode::newline;
    expected.clickPasteMode = ClickPasteMode::double_;
    expected.appearance = AppAppearance::dark;
    expected.language = AppLanguage::ja;
    expected.historyMaxCount = 500;
    expected.historyTTL = HistoryTTL::days30;
    expected.historySortOrder = HistorySortOrder::copyCount;
    expected.showStatusIcon = false;
    expected.launchAtLogin = false;
    expected.ocrEnabled = false;
    expected.separateDictationHistory = false;
    expected.saveDictationAudio = true;
    expected.historyPaused = true;
    expected.clipboardHistoryChoiceMade = true;
    expected.clipboardHistoryDeclined = true;
    expected.historySkipNext = true;
    expected.ignoredApps = {"org.one", "org.two"};
    expected.ignoreAllAppsExceptListed = true;
    expected.hideFromScreenCapture = true;
    expected.apiEnabled = true;
    expected.apiAllowWrite = false;
    expected.apiAllowDelete = true;
    expected.apiSecretDetection = false;
    expected.remotePasteEnabled = true;
    expected.remotePasteHost = "peer";
    expected.remotePasteRDPEnabled = false;
    expected.remotePasteRustDeskEnabled = true;
    expected.remotePasteCommand = "receive";
    expected.remotePasteMenuEnabled = true;
    expected.pasteStrategies = {{"org.editor", "bracket"}};
    expected.relayEnabled = true;
    expected.relayCommand = "serve";
    expected.showBetaSettingsPanes = true;
    expected.updateCheckEnabled = false;
    expected.updateCheckIntervalHours = 12;
    expected.updateFeedURL = "https://feed.example/update-manifest.json";
    expected.backgroundStrength = 0.75;

    Config loaded = Config::reload();
    EXPECT_EQ(loaded.changes(expected), Strings{});
    EXPECT_TRUE(loaded == expected);
    EXPECT_EQ(domain.newErrors(), Strings{});
    EXPECT_TRUE(Config::current() == expected);
}

TEST(ConfigLoad, BadValuesFallBackWithTheirErrorLinesAndNothingIsWrittenBack) {
    SettingsTestDomain domain;
    domain.store({
        {"record_press_translate", " HOLD "},
        {"dictation_finish", "fast"},
        {"voice_key_hold", "  "},
        {"voice_key_handsfree", "Ctrl+Alt+K"},
        {"listening_display", "Live"},
        {"menu_bar_icon_style", "Dots"},
        {"spoken_language", " JA "},
        {"dictionary_target_language", "pt_BR"},
        {"add_word_hint_count", -4},
        {"hud_custom_x", "nan"},
        {"hud_custom_y", "-inf"},
        {"hud_width", 100},
        {"hud_height", "tall"},
        {"hud_corner_radius", -3},
        {"hud_text_color", "abc"},
        {"hud_border_color", " #00ff7f"},
        {"sticky_opacity_percent", 20},
        {"max_tokens", "100000"},
        {"varnoli_server_disabled", true},
        {"varnoli_insert_mode", "weird"},
        {"readback_max_chars", 10},
        {"max_recording_seconds", 90000},
        {"historyMaxCount", 5},
        {"historyTTLDays", 14},
        {"editorReturnMode", "Newline"},
        {"updateCheckIntervalHours", -5},
        {"pinSyncFolder", "/kept/by/pin/sync"},
    });
    const std::string before = test::readFile(domain.file());

    Config loaded = Config::reload();

    EXPECT_EQ(domain.newErrors(),
              (Strings{
                  "dictation_finish 'fast' is not plain or format — falling back to plain",
                  "listening_display 'Live' is not instant, realtime_handsfree or realtime — falling back to "
                  "realtime_handsfree",
                  "menu_bar_icon_style 'Dots' is not one of mic, bars, speech, voice — falling back to bars",
                  "hud_width 100.0 is outside 168.0-1200.0 — using 168.0",
                  "hud_corner_radius -3.0 is outside 0.0-40.0 — using 0.0",
                  "'abc' is not a #RRGGBB colour — falling back to #FFFFFF",
                  "hud_opacity_percent 20 is outside 40-100 — using 40",
                  "max_tokens 100000 is outside 256-64000 — using 64000",
                  "readback_max_chars 10 is below 50 — using 50 (use 0 for no limit)",
                  "max_recording_seconds 90000 is longer than a day — clamped to 86400 (use 0 for no limit)",
              }));
    Config expected;
    expected.pressTranslate = RecordPress::hold;
    expected.dictationFinish = DictationFinish::plain;
    expected.voiceKeyHold = "none";
    expected.voiceKeyHandsfree = "ctrl+alt+k";
    expected.spokenLanguage = " JA ";
    expected.dictionaryTargetLanguage = "pt";
    expected.hudWidth = 168.0;
    expected.hudCornerRadius = 0.0;
    expected.hudBorderColor = "#00FF7F";
    expected.stickyOpacityPercent = 40;
    expected.maxTokens = 64000;
    expected.readbackMaxChars = 50;
    expected.maxRecordingSeconds = 86400;
    expected.historyMaxCount = 10;
    expected.updateCheckIntervalHours = 0;
    EXPECT_EQ(loaded.changes(expected), Strings{});
    EXPECT_TRUE(loaded == expected);
    EXPECT_EQ(test::readFile(domain.file()), before);
}

TEST(ConfigLoad, MissingLanguagesFollowTheStoredInterfaceLanguage) {
    SettingsTestDomain domain;
    domain.store({{"language", "pt-BR"}});
    Config loaded = Config::reload();
    EXPECT_EQ(loaded.language, AppLanguage::ptBR);
    EXPECT_EQ(loaded.spokenLanguage, "pt");
    EXPECT_EQ(loaded.dictionaryTargetLanguage, "pt");
}

TEST(ConfigLoad, ClipboardReadersTakeWhatTheyCanAndNeverLog) {
    SettingsTestDomain domain;
    json apps = json::array({"  org.first ", 7, "", "org.first", "\t"});
    for (int i = 0; i < 600; ++i) apps.push_back("org.app" + std::to_string(i));
    domain.store({
        {"ignoredApps", apps},
        {"pasteStrategies", {{" Org.Editor ", "bracket"}, {"org.number", 3}, {"  ", "normal"}}},
        {"remotePasteCommand", "  \n"},
        {"relayCommand", " serve "},
        {"remotePasteHost", "   "},
        {"updateFeedURL", ""},
        {"hotKeyKeyCode", -1},
        {"hotKeyModifiers", 70000},
        {"pinKeyCode", "12"},
        {"pinModifiers", 2.5},
        {"backgroundStrength", 1.5},
        {"historyMaxCount", "250"},
        {"historyTTLDays", 365},
        {"autoPaste", "No"},
        {"showStatusIcon", "off"},
        {"launchAtLogin", 0},
        {"clickPasteMode", " double"},
        {"language", "JA"},
        {"historySortOrder", {{"$data", "AAE="}}},
    });
    Config loaded = Config::reload();

    ASSERT_EQ(loaded.ignoredApps.size(), 500u);
    EXPECT_EQ(loaded.ignoredApps[0], "org.first");
    EXPECT_EQ(loaded.ignoredApps[1], "org.app0");
    EXPECT_EQ(loaded.ignoredApps[499], "org.app498");
    EXPECT_EQ(loaded.pasteStrategies, (std::map<std::string, std::string>{{"org.editor", "bracket"}}));
    EXPECT_EQ(loaded.remotePasteCommand, Config::defaultRemotePasteCommand);
    EXPECT_EQ(loaded.relayCommand, "serve");
    EXPECT_EQ(loaded.remotePasteHost, "");
    EXPECT_EQ(loaded.updateFeedURL, "");
    EXPECT_EQ(loaded.hotKeyKeyCode, 0);
    EXPECT_EQ(loaded.hotKeyModifiers, 65535);
    EXPECT_EQ(loaded.pinKeyCode, 12);
    EXPECT_EQ(loaded.pinModifiers, 0x100);  // a real is not a whole number
    EXPECT_EQ(loaded.backgroundStrength, 1.0);
    EXPECT_EQ(loaded.historyMaxCount, 250);
    EXPECT_EQ(loaded.historyTTL, HistoryTTL::year1);
    EXPECT_FALSE(loaded.autoPaste);
    EXPECT_TRUE(loaded.showStatusIcon);  // "off" is not one of the lenient flag words
    EXPECT_FALSE(loaded.launchAtLogin);
    EXPECT_EQ(loaded.clickPasteMode, ClickPasteMode::single);
    EXPECT_EQ(loaded.language, AppLanguage::system);
    EXPECT_EQ(loaded.historySortOrder, HistorySortOrder::lastCopiedAt);
    EXPECT_EQ(domain.newErrors(), Strings{});
}

TEST(ConfigLoad, ServerSwitchCountsOnlyWhenForcedByAProfile) {
    SettingsTestDomain domain;
    domain.store({{"varnoli_server_disabled", true}});
    EXPECT_FALSE(Config::reload().varnoliServerDisabled);
    domain.force({{"varnoli_server_disabled", "yes"}});
    EXPECT_TRUE(Config::reload().varnoliServerDisabled);
}

// A settings file that cannot be read gives the defaults with clipboard recording paused (the
// user's list of ignored applications is among what cannot be read), said once in the log by the
// file's name; nothing is saved over it. Repaired, it is read again, and the log says so.
TEST(ConfigLoad, AnUnreadableSettingsFilePausesRecordingAndIsNeverWrittenOver) {
    SettingsTestDomain domain;
    const std::string broken = "{\"ignoredApps\": [\"org.keepassxc.KeePassXC\"], \"historyMaxCount\": 50,";
    test::writeFile(domain.file(), broken);
    const std::string named = domain.file().string() + " is not valid JSON";

    Config config = Config::reload();
    EXPECT_TRUE(config.historyPaused);
    EXPECT_EQ(config.ignoredApps, Config().ignoredApps);
    EXPECT_EQ(config.historyMaxCount, Config().historyMaxCount);
    EXPECT_EQ(Config::unreadableSettings(), named);
    Config::reload();
    EXPECT_EQ(domain.newErrors(), Strings{"settings: " + named +
                                          "; the default settings are in force, clipboard recording is paused and the "
                                          "file is not written over until it can be read"});

    config.historyPaused = false;
    EXPECT_FALSE(config.save());
    EXPECT_EQ(domain.newErrors(), Strings{"cannot save settings: " + named + "; it is not written over"});
    EXPECT_EQ(test::readFile(domain.file()), broken);

    domain.store({{"historyMaxCount", 50}});
    config = Config::reload();
    EXPECT_FALSE(config.historyPaused);
    EXPECT_EQ(config.historyMaxCount, 50);
    EXPECT_EQ(Config::unreadableSettings(), std::nullopt);
    EXPECT_EQ(domain.newMessages("INFO"), Strings{"settings: " + domain.file().string() + " can be read again"});
    config.sounds = false;
    EXPECT_TRUE(config.save());
    EXPECT_EQ(domain.stored(), (json{{"historyMaxCount", 50}, {"sounds", false}}));
}

TEST(ConfigSnapshot, FirstUseLoadsOnceEvenFromManyThreadsAndSeedsThePromptFiles) {
    SettingsTestDomain domain;
    domain.store({{"max_tokens", 1}});
    std::vector<std::thread> readers;
    std::vector<int64_t> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = Config::current().maxTokens; });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(seen, std::vector<int64_t>(8, 256));
    EXPECT_EQ(domain.newErrors(), Strings{"max_tokens 1 is outside 256-64000 — using 256"});
    EXPECT_TRUE(fs::exists(domain.dir() / "config/prompt.txt"));
    EXPECT_TRUE(fs::exists(domain.dir() / "config/translate-prompt.txt"));

    // The snapshot changes only when reloaded.
    domain.store({{"max_tokens", 1000}});
    EXPECT_EQ(Config::current().maxTokens, 256);
    EXPECT_EQ(Config::reload().maxTokens, 1000);
    EXPECT_EQ(Config::current().maxTokens, 1000);
}

TEST(ConfigSnapshot, ReloadSetsTheLogDebugFlagFromTheSetting) {
    SettingsTestDomain domain;
    domain.store({{"debug_log", "on"}});
    Config::reload();
    EXPECT_TRUE(appLog().debugEnabled());
    domain.store({{"debug_log", false}});
    Config::reload();
    EXPECT_FALSE(appLog().debugEnabled());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
