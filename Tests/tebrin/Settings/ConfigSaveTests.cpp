#include "tebrin/Settings/Config.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using json = nlohmann::json;
using test::SettingsTestDomain;
using Strings = std::vector<std::string>;

// Run as a child with VARNOLI_TEST_CHILD=config-reload, this program loads the settings of the
// domain its environment names and writes the record's settings line to VARNOLI_TEST_OUT.
[[maybe_unused]] const bool child = test::registerChildRole("config-reload", [] {
    test::writeFile(std::getenv("VARNOLI_TEST_OUT"), Config::reload().debugDescriptionLine());
    return 0;
});

TEST(ConfigSave, DefaultsLeaveOnlyUnreadableClipboardValuesAndOtherComponentsKeys) {
    SettingsTestDomain domain;
    domain.store({
        {"autoPaste", "maybe"},                      // unreadable: kept
        {"historyTTLDays", 5},                       // not one of the lifetimes: kept
        {"ignoredApps", "org.not.a.list"},           // kept
        {"pasteStrategies", {{"$data", "AAE="}}},    // bytes, not a dictionary: kept
        {"editorReturnMode", "Newline"},             // no raw value: kept
        {"backgroundStrength", "1e999"},             // not finite: kept
        {"historyMaxCount", 5},                      // readable (clamped): removed
        {"showStatusIcon", true},                    // equal to the default: removed
        {"menu_bar_icon_style", "Dots"},             // dictation keys have no such rule: removed
        {"record_key_translate", "ctrl+alt+t"},      // removed
        {"varnoli_server_disabled", true},           // never written nor removed
        {"pinSyncFolder", "/shared/pins"},           // not a setting: untouched
    });
    Config::reload();
    domain.newLines();
    ASSERT_TRUE(Config().save());
    EXPECT_EQ(domain.stored(), (json{
                                   {"autoPaste", "maybe"},
                                   {"historyTTLDays", 5},
                                   {"ignoredApps", "org.not.a.list"},
                                   {"pasteStrategies", {{"$data", "AAE="}}},
                                   {"editorReturnMode", "Newline"},
                                   {"backgroundStrength", "1e999"},
                                   {"varnoli_server_disabled", true},
                                   {"pinSyncFolder", "/shared/pins"},
                               }));
    EXPECT_EQ(domain.newErrors(), Strings{});
}

TEST(ConfigSave, ChangedValuesAreStoredInTheirFormsAndReadByAnotherProcess) {
    SettingsTestDomain domain;
    domain.store({{"historyTTLDays", 5}});
    Config config = Config::reload();
    config.historyTTL = HistoryTTL::days7;
    config.backgroundStrength = 1.0;
    config.editorReturnMode = EditorReturnMode::newline;
    config.ignoredApps = {"org.one", "org.two"};
    config.pasteStrategies = {{"org.editor", "copyOnly"}};
    config.hotKeyModifiers = 0x1100;
    config.autoPaste = false;
    config.listeningDisplay = ListeningDisplay::instant;
    config.hudWidth = 320.0;
    config.maxTokens = 1024;
    config.hotkeySticky = "ctrl+alt+q";
    config.varnoliServerDisabled = true;
    config.spokenLanguage = "ja";
    ASSERT_TRUE(config.save());

    EXPECT_EQ(domain.stored(), (json{
                                   {"historyTTLDays", 7},
                                   {"backgroundStrength", 1.0},
                                   {"editorReturnMode", "newline"},
                                   {"ignoredApps", {"org.one", "org.two"}},
                                   {"pasteStrategies", {{"org.editor", "copyOnly"}}},
                                   {"hotKeyModifiers", 0x1100},
                                   {"autoPaste", false},
                                   {"listening_display", "instant"},
                                   {"hud_width", 320.0},
                                   {"max_tokens", 1024},
                                   {"hotkey_sticky", "ctrl+alt+q"},
                                   {"spoken_language", "ja"},
                               }));
    EXPECT_TRUE(domain.stored()["backgroundStrength"].is_number_float());
    EXPECT_TRUE(domain.stored()["historyTTLDays"].is_number_integer());
    EXPECT_TRUE(Config::current() == config);

    auto run = test::runProgram({(test::binDir() / "tebrin_tests").string()},
                                {{"VARNOLI_TEST_CHILD", "config-reload"},
                                 {"VARNOLI_TEST_OUT", (domain.dir() / "child").string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Config expected = config;
    expected.varnoliServerDisabled = false;  // a policy, not stored
    EXPECT_EQ(test::readFile(domain.dir() / "child"), expected.debugDescriptionLine());
}

TEST(ConfigSave, LanguagesEqualToTheInterfaceDefaultAreNotStored) {
    SettingsTestDomain domain;
    domain.store({{"spoken_language", "en"}, {"dictionary_target_language", "de"}});
    Config config = Config::reload();
    config.language = AppLanguage::ja;
    config.spokenLanguage = "ja";
    config.dictionaryTargetLanguage = "ja";
    ASSERT_TRUE(config.save());
    EXPECT_EQ(domain.stored(), (json{{"language", "ja"}}));

    Config loaded = Config::reload();
    EXPECT_EQ(loaded.spokenLanguage, "ja");
    EXPECT_EQ(loaded.dictionaryTargetLanguage, "ja");
}

TEST(ConfigSave, AFailedSaveReportsAndLeavesTheSnapshot) {
    SettingsTestDomain domain;
    domain.store({{"sounds", false}});
    Config before = Config::reload();
    domain.newLines();
    test::writeFile(domain.file(), "{ this is no longer JSON");

    Config changed = before;
    changed.sounds = true;
    changed.autoPaste = false;
    EXPECT_FALSE(changed.save());
    EXPECT_EQ(domain.newErrors(),
              Strings{"cannot save settings: the preferences daemon refused a write to jp.varnoli.app"});
    EXPECT_TRUE(Config::current() == before);
    EXPECT_EQ(test::readFile(domain.file()), "{ this is no longer JSON");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
