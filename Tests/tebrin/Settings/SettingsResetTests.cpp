#include "tebrin/Settings/SettingsReset.h"

#include "Support/TestSupport.h"
#include "tebrin/Settings/ConfigFields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <variant>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using K = Config::Key;
using KeyList = std::vector<Config::Key>;

// A record in which every dictation setting and a few clipboard settings differ from the defaults.
Config everythingChanged() {
    Config config;
    for (const auto& field : config_fields::dictationFields()) {
        std::visit(
            [&](auto member) {
                auto& value = config.*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>)
                    value += "-changed";
                else if constexpr (std::is_same_v<T, bool>)
                    value = !value;
                else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>)
                    value += 1;
                else if constexpr (std::is_same_v<T, RecordPress>)
                    value = value == RecordPress::hold ? RecordPress::toggle : RecordPress::hold;
                else if constexpr (std::is_same_v<T, DictationFinish>)
                    value = value == DictationFinish::plain ? DictationFinish::format : DictationFinish::plain;
                else if constexpr (std::is_same_v<T, ListeningDisplay>)
                    value = value == ListeningDisplay::instant ? ListeningDisplay::realtime : ListeningDisplay::instant;
                else if constexpr (std::is_same_v<T, SettingsWindowMode>)
                    value =
                        value == SettingsWindowMode::basic ? SettingsWindowMode::advanced : SettingsWindowMode::basic;
                else
                    FAIL() << "a dictation field of a kind this test does not change: " << field.name;
            },
            field.member);
    }
    config.autoPaste = false;
    config.historyMaxCount = 50;
    config.ignoredApps = {"org.example.app"};
    return config;
}

const std::pair<const char*, const KeyList*> panes[] = {
    {"general", &SettingsReset::generalPaneResetKeys()},
    {"appearance", &SettingsReset::appearancePaneResetKeys()},
    {"hotkeys", &SettingsReset::hotkeysPaneResetKeys()},
    {"dictation", &SettingsReset::dictationPaneResetKeys()},
    {"formatting", &SettingsReset::formattingPaneResetKeys()},
    {"dictionary", &SettingsReset::dictionaryPaneResetKeys()},
    {"translation", &SettingsReset::translationPaneResetKeys()},
    {"sticky notes", &SettingsReset::stickyNotesPaneResetKeys()},
};

TEST(SettingsReset, ResetsExactlyTheListedSettingsAndKeepsTheRest) {
    test::ScopedEnv language("LANGUAGE", "en");
    const Config changed = everythingChanged();
    const auto before = changed.storedValues();
    const auto defaults = Config().storedValues();
    for (const auto& [pane, keys] : panes) {
        Config reset = SettingsReset::resetting(*keys, changed);
        const auto after = reset.storedValues();
        std::set<K> listed(keys->begin(), keys->end());
        for (K key : Config::allKeys())
            EXPECT_EQ(after.at(key), listed.contains(key) ? defaults.at(key) : before.at(key))
                << pane << ": " << rawValue(key);
        EXPECT_FALSE(reset.autoPaste) << pane;
        EXPECT_EQ(reset.historyMaxCount, 50) << pane;
        EXPECT_EQ(reset.ignoredApps, changed.ignoredApps) << pane;
    }
    EXPECT_EQ(SettingsReset::resetting({}, changed), changed);
}

TEST(SettingsReset, PanesShareOnlyTheTranslationAndStickyNoteHotkeysAndLeaveSomeSettingsAlone) {
    const std::map<std::string, size_t> sizes = {{"general", 6},     {"appearance", 17}, {"hotkeys", 16},
                                                 {"dictation", 18},  {"formatting", 15}, {"dictionary", 2},
                                                 {"translation", 4}, {"sticky notes", 6}};
    std::map<K, int> panesOf;
    for (const auto& [pane, keys] : panes) {
        EXPECT_EQ(keys->size(), sizes.at(pane)) << pane;
        for (K key : *keys) ++panesOf[key];
    }
    const std::set<K> shared = {K::recordKeyTranslate, K::recordPressTranslate, K::hotkeySticky};
    const std::set<K> neverReset = {K::settingsWindowMode, K::addWordHintCount, K::varnoliServerDisabled,
                                    K::brindlexOrigin,     K::openaiThinking,   K::insertionMethod,
                                    K::insertMode,         K::whisperVAD,       K::debugLog,
                                    K::controlServer};
    for (K key : Config::allKeys()) {
        int expected = neverReset.contains(key) ? 0 : shared.contains(key) ? 2 : 1;
        EXPECT_EQ(panesOf[key], expected) << rawValue(key);
    }
    EXPECT_EQ(SettingsReset::translationPaneResetKeys(),
              (KeyList{K::outputLanguage, K::serverTranslation, K::recordKeyTranslate, K::recordPressTranslate}));
    EXPECT_EQ(SettingsReset::stickyNotesPaneResetKeys().back(), K::hotkeySticky);
}

TEST(SettingsReset, LanguagesTakeTheRecordsInterfaceLanguage) {
    test::ScopedEnv desktop("LANGUAGE", "fr");
    Config config;
    config.spokenLanguage = "de";
    config.dictionaryTargetLanguage = "de";
    config.language = AppLanguage::ja;  // chosen, not the desktop's French
    Config reset = SettingsReset::resetting({K::spokenLanguage}, config);
    EXPECT_EQ(reset.spokenLanguage, "ja");
    EXPECT_EQ(reset.dictionaryTargetLanguage, "de");

    config.language = AppLanguage::system;  // follows the desktop
    EXPECT_EQ(SettingsReset::resetting({K::dictionaryTargetLanguage}, config).dictionaryTargetLanguage, "fr");
    config.language = AppLanguage::ptBR;  // the canonical code of the language
    EXPECT_EQ(SettingsReset::resetting({K::spokenLanguage}, config).spokenLanguage, "pt");
}

TEST(SettingsReset, HotkeysPaneAlsoResetsTheTranslationAndStickyNoteHotkeys) {
    Config config = everythingChanged();
    Config hotkeys = SettingsReset::resetting(SettingsReset::hotkeysPaneResetKeys(), config);
    EXPECT_EQ(hotkeys.hotkeyTranslate, "ctrl+alt+t");
    EXPECT_EQ(hotkeys.pressTranslate, RecordPress::toggle);
    EXPECT_EQ(hotkeys.hotkeySticky, "ctrl+alt+s");
    EXPECT_EQ(hotkeys.voiceKeyHold, "fn");

    Config translation = SettingsReset::resetting(SettingsReset::translationPaneResetKeys(), config);
    EXPECT_EQ(translation.hotkeyTranslate, "ctrl+alt+t");
    EXPECT_EQ(translation.outputLanguage, "");
    EXPECT_EQ(translation.voiceKeyHold, config.voiceKeyHold);
    EXPECT_EQ(translation.hotkeySticky, config.hotkeySticky);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
