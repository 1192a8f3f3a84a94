/*
 * Stores old settings keys, runs the migrations over them and compares the JSON left behind with
 * the lines logged. LegacyRecordKeys turns hotkey_* and push_to_talk into record_key_* and
 * record_press_*; LegacyVoiceKeys turns the fast and format ones of these into the voice keys, and
 * hud_display and preview_live into listening_display. The second migration reads what the first
 * one writes, so a settings load has to run them in that order, as the last test does through
 * Config::reload(). Key and press values equal to their defaults are logged but not stored, which
 * is why the expected JSON is often shorter than the log line.
 */
#include "tebrin/Settings/LegacyRecordKeys.h"
#include "tebrin/Settings/LegacyVoiceKeys.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::SettingsTestDomain;
using Strings = std::vector<std::string>;

// The field after is the whole content of the domain once migrated, not just the new keys, so an
// old key left behind fails the case.
struct MigrationCase {
    const char* name;
    json stored;
    json after;
    Strings lines;  // INFO lines
};

// Runs a migration over each stored domain, then again, which must change nothing. The cases share
// one domain (the settings domain is chosen once per process), each replacing its contents.
void expectMigrations(void (*migrate)(), const std::vector<MigrationCase>& cases) {
    SettingsTestDomain domain;
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        domain.store(c.stored);
        migrate();
        EXPECT_EQ(domain.stored(), c.after);
        // Only messages logged since the last look are returned, so each case lists just its own
        // lines although all share one log.
        EXPECT_EQ(domain.newMessages("INFO"), c.lines);
        // The file is compared as text rather than as parsed JSON, so a second run that merely
        // wrote the same values in another layout would fail too.
        std::string settled = test::readFile(domain.file());
        migrate();
        EXPECT_EQ(test::readFile(domain.file()), settled);
        EXPECT_EQ(domain.newLines(), Strings{});
    }
}

// Builds the line for a mode without a usable hotkey of its own, where "(default)" stands in place
// of the stored value. For the fast mode it reads "settings: fast recording key translated from
// hotkey_fast=(default), push_to_talk=false to record_key_fast=ctrl+alt+z,
// record_press_fast=toggle".
std::string defaultLine(const char* mode, const char* legacy, const char* key, const char* pressKey, bool ptt,
                        const char* translated, const char* press) {
    return std::string("settings: ") + mode + " recording key translated from " + legacy + "=(default), push_to_talk=" +
           (ptt ? "true" : "false") + " to " + key + "=" + translated + ", " + pressKey + "=" + press;
}

TEST(LegacyRecordKeys, TranslateTheOldestHotkeysOnce) {
    // One old key is enough to have all three modes translated, so the modes that a case doesn't
    // mention still log a line. These are those lines with push_to_talk absent or off, which gives
    // toggle.
    const std::string fastDefault =
        defaultLine("fast", "hotkey_fast", "record_key_fast", "record_press_fast", false, "ctrl+alt+z", "toggle");
    const std::string formatDefault = defaultLine("format", "hotkey_format", "record_key_format",
                                                  "record_press_format", false, "ctrl+alt+x", "toggle");
    const std::string translateDefault = defaultLine("translate", "hotkey_translate", "record_key_translate",
                                                     "record_press_translate", false, "ctrl+alt+t", "toggle");
    // " Double_Globe " is matched without its blanks and capitals, yet logged as stored.
    // hold_globe gives hold although push_to_talk is "no", since a gesture carries its own press.
    // The number 42 reads as the text "42" and is kept as a key, while an array reads as no value
    // and gives the default. In the last case a stored record_press_fast alone marks the fast mode
    // as already new, so hotkey_fast is dropped untranslated while the other two modes are still
    // translated.
    expectMigrations(
        &LegacyRecordKeys::migrate,
        {
            {"push to talk alone holds every mode",
             {{"push_to_talk", true}},
             {{"record_press_fast", "hold"}, {"record_press_format", "hold"}, {"record_press_translate", "hold"}},
             {defaultLine("fast", "hotkey_fast", "record_key_fast", "record_press_fast", true, "ctrl+alt+z", "hold"),
              defaultLine("format", "hotkey_format", "record_key_format", "record_press_format", true, "ctrl+alt+x",
                          "hold"),
              defaultLine("translate", "hotkey_translate", "record_key_translate", "record_press_translate", true,
                          "ctrl+alt+t", "hold")}},
            {"a gesture name becomes its key",
             {{"hotkey_translate", " Double_Globe "}},
             {{"record_key_translate", "fn"}},
             {fastDefault, formatDefault,
              "settings: translate recording key translated from hotkey_translate= Double_Globe , "
              "push_to_talk=false to record_key_translate=fn, record_press_translate=toggle"}},
            {"a hold gesture keeps its press",
             {{"hotkey_fast", "hold_globe"}, {"push_to_talk", "no"}},
             {{"record_key_fast", "fn"}, {"record_press_fast", "hold"}},
             {"settings: fast recording key translated from hotkey_fast=hold_globe, push_to_talk=false to "
              "record_key_fast=fn, record_press_fast=hold",
              formatDefault, translateDefault}},
            {"a default combination is not written",
             {{"hotkey_format", "ctrl+alt+x"}, {"hotkey_fast", 42}, {"hotkey_translate", json::array()}},
             {{"record_key_fast", "42"}},
             {"settings: fast recording key translated from hotkey_fast=42, push_to_talk=false to "
              "record_key_fast=42, record_press_fast=toggle",
              "settings: format recording key translated from hotkey_format=ctrl+alt+x, push_to_talk=false to "
              "record_key_format=ctrl+alt+x, record_press_format=toggle",
              translateDefault}},
            {"a new form written before wins",
             {{"hotkey_fast", "ctrl+alt+q"}, {"record_press_fast", "hold"}},
             {{"record_press_fast", "hold"}},
             {"settings: hotkey_fast is superseded by record_key_fast — removing it", formatDefault,
              translateDefault}},
        });
}

TEST(LegacyRecordKeys, LeaveADomainWithoutThemUntouched) {
    SettingsTestDomain domain;
    LegacyRecordKeys::migrate();
    LegacyVoiceKeys::migrate();
    // Nothing was stored, so a settings file here would mean that a migration wrote without an old
    // key to translate.
    EXPECT_FALSE(fs::exists(domain.file()));
    EXPECT_EQ(domain.newLines(), Strings{});
}

TEST(LegacyRecordKeys, TranslationOfOneValue) {
    // The second argument is push_to_talk. A double gesture stays a toggle even when it is true; a
    // plain combination has no press of its own, so there true gives hold.
    auto translation = LegacyRecordKeys::translate("double_command_either", true);
    EXPECT_EQ(translation.key, "command");
    EXPECT_EQ(translation.press, RecordPress::toggle);
    translation = LegacyRecordKeys::translate(" Ctrl+Alt+Space ", true);
    EXPECT_EQ(translation.key, "ctrl+alt+space");
    EXPECT_EQ(translation.press, RecordPress::hold);
    // A stored empty text means no key at all, unlike an absent one, which takes the mode's
    // default combination.
    EXPECT_EQ(LegacyRecordKeys::translate("", false).key, "none");
    EXPECT_EQ(LegacyRecordKeys::gestureNames().size(), 8u);
    EXPECT_TRUE(LegacyRecordKeys::gestureNames().count("double_command_either"));
}

// The line names both old keys even when only one was stored. The format argument carries key and
// press together, as "ctrl+alt+x:toggle", while hold and handsfree are bare keys, their press
// being part of the setting's name. The plain key is fixed because no case here yields one.
std::string voiceLine(const char* finish, const char* hold, const char* handsfree, const char* format) {
    return std::string("settings: the voice keys translated from record_key_fast / record_key_format to "
                       "dictation_finish=") +
           finish + ", voice_key_hold=" + hold + ", voice_key_handsfree=" + handsfree +
           ", voice_plain_key=none:toggle, voice_format_key=" + format;
}

// The fast key becomes the hold or the hands-free voice key according to its press, and the other
// of the two becomes "none". With only record_press_fast=hold stored, both keys take their old
// defaults: ctrl+alt+z goes to voice_key_hold and ctrl+alt+x to voice_format_key. A blank fast key
// counts as none; the format key then takes its place, here as the hands-free key, and dictation
// finishes with formatting. That finish is the default, so it appears only in the log.
TEST(LegacyVoiceKeys, TranslateTheOlderVoiceKeysAndHudChoiceOnce) {
    // The display is settled apart from the keys: a mini HUD or a preview_live of false gives
    // instant, and a standard HUD alone gives realtime. If any part of the new form is already
    // stored, as voice_key_hold or listening_display is here, the old keys are removed without
    // being translated.
    expectMigrations(
        &LegacyVoiceKeys::migrate,
        {
            {"a held fast key with both old defaults",
             {{"record_press_fast", "hold"}},
             {{"dictation_finish", "plain"},
              {"voice_key_hold", "ctrl+alt+z"},
              {"voice_key_handsfree", "none"},
              {"voice_format_key", "ctrl+alt+x"}},
             {voiceLine("plain", "ctrl+alt+z", "none", "ctrl+alt+x:toggle")}},
            {"only a format key finishes with formatting",
             {{"record_key_fast", "  "}, {"record_key_format", "ctrl+alt+x"}, {"record_press_format", "toggle"}},
             {{"voice_key_hold", "none"}, {"voice_key_handsfree", "ctrl+alt+x"}},
             {voiceLine("format", "none", "ctrl+alt+x", "none:toggle")}},
            {"no keys at all",
             {{"record_key_fast", "none"}, {"record_key_format", "NONE"}},
             {{"dictation_finish", "plain"}, {"voice_key_hold", "none"}, {"voice_key_handsfree", "none"}},
             {voiceLine("plain", "none", "none", "none:toggle")}},
            {"the new form already exists",
             {{"record_key_fast", "ctrl+alt+q"}, {"voice_key_hold", "option"}},
             {{"voice_key_hold", "option"}},
             {"settings: the voice keys are already in the new form — removing record_key_fast / record_key_format"}},
            {"a mini HUD is instant whatever the preview",
             {{"hud_display", "mini"}, {"preview_live", true}},
             {{"listening_display", "instant"}},
             {"settings: the listening display translated from hud_display / preview_live to listening_display=instant"}},
            {"no live preview is instant",
             {{"preview_live", false}},
             {{"listening_display", "instant"}},
             {"settings: the listening display translated from hud_display / preview_live to listening_display=instant"}},
            {"a standard HUD alone is realtime",
             {{"hud_display", "standard"}},
             {{"listening_display", "realtime"}},
             {"settings: the listening display translated from hud_display / preview_live to "
              "listening_display=realtime"}},
            {"a listening display already set wins",
             {{"hud_display", "mini"}, {"listening_display", "realtime"}},
             {{"listening_display", "realtime"}},
             {"settings: listening_display is already set — removing hud_display / preview_live"}},
        });
}

TEST(LegacyVoiceKeys, AnUnreadableOldPressFallsBackWithItsErrorLine) {
    SettingsTestDomain domain;
    domain.store({{"record_press_fast", "sometimes"}, {"hud_display", "big"}});
    LegacyVoiceKeys::migrate();
    // The keys are handled before the display, so their error comes first.
    EXPECT_EQ(domain.newErrors(), (Strings{
                                      "record press 'sometimes' is not hold or toggle — falling back to toggle",
                                      "hud_display 'big' is not one of standard, mini — falling back to standard",
                                  }));
    // The fallbacks are then migrated like stored values: toggle sends the default ctrl+alt+z to
    // the hands-free key, and standard gives realtime. The unreadable values are gone from the
    // domain, so a later load has nothing left to complain about.
    EXPECT_EQ(domain.stored(), (json{{"dictation_finish", "plain"},
                                     {"voice_key_hold", "none"},
                                     {"voice_key_handsfree", "ctrl+alt+z"},
                                     {"voice_format_key", "ctrl+alt+x"},
                                     {"listening_display", "realtime"}}));
}

// The oldest form goes through both migrations at the first settings load; the second load finds
// nothing to do.
TEST(LegacyKeys, TheSettingsLoadMigratesTheOldestFormOnce) {
    SettingsTestDomain domain;
    // hold_globe becomes fn with hold, then the hold voice key; double_control becomes control
    // with toggle, then the format key. No translate hotkey is stored, so that mode keeps
    // ctrl+alt+t.
    domain.store({{"hotkey_fast", "hold_globe"}, {"hotkey_format", "double_control"}, {"push_to_talk", false},
                  {"preview_live", true}, {"sounds", false}});
    Config loaded = Config::reload();
    EXPECT_EQ(loaded.dictationFinish, DictationFinish::plain);
    EXPECT_EQ(loaded.voiceKeyHold, "fn");
    EXPECT_EQ(loaded.voiceKeyHandsfree, "none");
    EXPECT_EQ(loaded.voiceFormatKey, "control");
    EXPECT_EQ(loaded.voiceFormatPress, RecordPress::toggle);
    EXPECT_EQ(loaded.hotkeyTranslate, "ctrl+alt+t");
    EXPECT_EQ(loaded.listeningDisplay, ListeningDisplay::realtime);
    EXPECT_FALSE(loaded.sounds);
    // voice_key_hold is missing because its value, fn, is the default; the load above still
    // reports it. The unrelated "sounds" passes through unchanged.
    EXPECT_EQ(domain.stored(), (json{{"dictation_finish", "plain"},
                                     {"voice_key_handsfree", "none"},
                                     {"voice_format_key", "control"},
                                     {"listening_display", "realtime"},
                                     {"sounds", false}}));
    // Only the lines that the migrations start with "settings: " are counted, so other INFO lines
    // from a load do not disturb the number.
    Strings migrations;
    for (const std::string& line : domain.newMessages("INFO"))
        if (line.starts_with("settings: ")) migrations.push_back(line);
    EXPECT_EQ(migrations.size(), 5u);  // three modes, the voice keys, the display

    std::string settled = test::readFile(domain.file());
    // The second load must give an equal record, leave the file's text alone and log nothing,
    // which shows that the migrated form is not taken for an old one.
    EXPECT_TRUE(Config::reload() == loaded);
    EXPECT_EQ(test::readFile(domain.file()), settled);
    EXPECT_EQ(domain.newLines(), Strings{});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
