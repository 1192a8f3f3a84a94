#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::SettingsTestDomain;

std::string text(const char* key) { return L10n::localized(key); }
std::string cannotUndo() { return text("dictation.settings.reset.cannotUndo"); }

// The domain file turned into something that is no longer JSON: every later save is refused.
void breakDomain(const SettingsTestDomain& domain) { test::writeFile(domain.file(), "{ not json"); }

fs::path dictationFile(const char* name) { return Paths::dictationDir() / name; }

TEST(SettingsResetPlans, TextsOfEachPane) {
    SettingsTestDomain domain;
    L10n::apply(AppLanguage::ja);
    struct Case {
        SettingsResetPlan plan;
        const char* title;
        std::string body;
        const char* checkbox;
    };
    const Case cases[] = {
        {resetPlan(std::make_shared<SettingsGeneralReset>()), "dictation.settings.reset.general.title",
         text("dictation.settings.reset.general.body"), nullptr},
        {resetPlan(std::make_shared<SettingsAppearanceReset>()), "dictation.settings.reset.appearance.title",
         text("dictation.settings.reset.appearance.body"), nullptr},
        {resetPlan(std::make_shared<SettingsHotkeysReset>()), "dictation.settings.reset.hotkeys.title",
         text("dictation.settings.reset.hotkeys.body") + text("dictation.settings.reset.dictionary.body.shortcut"),
         nullptr},
        {resetPlan(std::make_shared<SettingsDictationTab>()), "dictation.settings.reset.dictation.title",
         text("dictation.settings.reset.dictation.body"), nullptr},
        {resetPlan(std::make_shared<SettingsFormattingReset>()), "dictation.settings.reset.formatting.title",
         text("dictation.settings.reset.formatting.body"), "dictation.settings.reset.formatting.prompt"},
        {resetPlan(std::make_shared<SettingsTranslationReset>()), "dictation.settings.reset.translation.title",
         text("dictation.settings.reset.translation.bodyWithKey"), "dictation.settings.reset.translation.prompt"},
        {resetPlan(std::make_shared<SettingsStickyNotesReset>()), "dictation.settings.reset.sticky.title",
         text("dictation.settings.reset.sticky.bodyWithKey"), nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plan.message, text(c.title));
        EXPECT_NE(c.plan.message, c.title) << "no Japanese text for " << c.title;
        EXPECT_EQ(c.plan.informativeText, c.body + cannotUndo()) << c.title;
        EXPECT_EQ(c.plan.confirmTitle, "リセット") << c.title;
        if (c.checkbox) {
            ASSERT_TRUE(c.plan.checkbox) << c.title;
            EXPECT_EQ(c.plan.checkbox->title, text(c.checkbox));
            EXPECT_FALSE(c.plan.checkbox->isOn);
        } else {
            EXPECT_FALSE(c.plan.checkbox) << c.title;
        }
        EXPECT_TRUE(c.plan.apply) << c.title;
    }
}

TEST(SettingsResetPlans, AHostedPaneUsesTheHostsTextAndRunsTheHostsReset) {
    SettingsTestDomain domain;
    domain.store({{"sounds", false}, {"readback", true}, {"hud_border", true}});
    int hostResets = 0;
    auto general = std::make_shared<SettingsGeneralReset>();
    general->host = SettingsPaneHost{{"The basic page's settings return to their defaults.", [&] { ++hostResets; }}};
    SettingsResetPlan plan = resetPlan(general);
    EXPECT_EQ(plan.informativeText, "The basic page's settings return to their defaults." + cannotUndo());
    plan.apply(false);
    EXPECT_EQ(hostResets, 1);
    EXPECT_EQ(domain.stored(), (json{{"hud_border", true}}));

    auto appearance = std::make_shared<SettingsAppearanceReset>();
    appearance->host = SettingsPaneHost{{"Appearance and more.", [&] { ++hostResets; }}};
    plan = resetPlan(appearance);
    EXPECT_TRUE(plan.informativeText.starts_with("Appearance and more."));
    plan.apply(false);
    EXPECT_EQ(hostResets, 2);
    EXPECT_EQ(domain.stored(), json::object());
}

TEST(SettingsResetPlans, ARefusedSaveIsReportedOnceAndTheExtraStepsStillRun) {
    SettingsTestDomain domain;
    int failures = 0, clipboardResets = 0;
    auto dictation = std::make_shared<SettingsDictationTab>();
    dictation->onSaveFailed = [&] { ++failures; };
    SettingsResetPlan plan = resetPlan(dictation);
    breakDomain(domain);
    plan.apply(false);
    EXPECT_EQ(failures, 1);

    auto hotkeys = std::make_shared<SettingsHotkeysReset>();
    hotkeys->onSaveFailed = [&] { ++failures; };
    hotkeys->onResetClipboardShortcuts = [&] { ++clipboardResets; };
    resetPlan(hotkeys).apply(false);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(clipboardResets, 1);
}

TEST(SettingsResetPlans, AClosedPaneIsNotKeptButItsSettingsAreStillReset) {
    SettingsTestDomain domain;
    domain.store({{"voice_key_hold", "option"}, {"hotkey_sticky", "none"}, {"sounds", false}});
    int clipboardResets = 0;
    auto hotkeys = std::make_shared<SettingsHotkeysReset>();
    hotkeys->onResetClipboardShortcuts = [&] { ++clipboardResets; };
    std::weak_ptr<SettingsHotkeysReset> watch = hotkeys;
    SettingsResetPlan plan = resetPlan(hotkeys);
    hotkeys.reset();
    EXPECT_TRUE(watch.expired());
    plan.apply(false);
    EXPECT_EQ(clipboardResets, 0);
    EXPECT_EQ(domain.stored(), (json{{"sounds", false}}));
}

TEST(SettingsResetPlans, FormattingRestoresThePromptFileOnlyWhenAsked) {
    SettingsTestDomain domain;
    domain.store({{"spoken_language", "fr"}, {"format_prompt_preset", "written"}});
    fs::path prompt = dictationFile("prompt.txt");
    fs::create_directories(prompt.parent_path());
    test::writeFile(prompt, "my own prompt");
    auto pane = std::make_shared<SettingsFormattingReset>();
    int failures = 0;
    pane->onSaveFailed = [&] { ++failures; };

    resetPlan(pane).apply(false);
    EXPECT_EQ(test::readFile(prompt), "my own prompt");
    EXPECT_EQ(domain.stored(), (json{{"spoken_language", "fr"}}));

    domain.store({{"spoken_language", "fr"}, {"format_prompt_preset", "written"}});
    resetPlan(pane).apply(true);
    EXPECT_EQ(test::readFile(prompt), DefaultResources::promptGeneric());  // no French text of its own
    EXPECT_EQ(domain.stored(), (json{{"spoken_language", "fr"}}));
    EXPECT_EQ(failures, 0);

    fs::remove(prompt);
    fs::create_directory(prompt);  // cannot be replaced by a file
    resetPlan(pane).apply(true);
    EXPECT_EQ(failures, 1);
}

TEST(SettingsResetPlans, TranslationRestoresTheTemplateWhateverTheLanguages) {
    SettingsTestDomain domain;
    L10n::apply(AppLanguage::en);
    domain.store({{"output_language", "en"}, {"record_key_translate", "ctrl+alt+y"}, {"voice_key_hold", "option"}});
    fs::path prompt = dictationFile("translate-prompt.txt");
    fs::create_directories(prompt.parent_path());
    test::writeFile(prompt, "edited");
    auto pane = std::make_shared<SettingsTranslationReset>();

    resetPlan(pane).apply(false);
    EXPECT_EQ(test::readFile(prompt), "edited");
    EXPECT_EQ(domain.stored(), (json{{"voice_key_hold", "option"}}));

    resetPlan(pane).apply(true);
    EXPECT_EQ(test::readFile(prompt), DefaultResources::translatePromptTemplate());
}

TEST(SettingsResetPlans, StickyNotesShowTheirRestoredValues) {
    SettingsTestDomain domain;
    domain.store({{"sticky_mode", "always"}, {"sticky_max_count", 3}, {"hotkey_sticky", "none"}, {"sounds", false}});
    auto pane = std::make_shared<SettingsStickyNotesReset>();
    std::vector<Config> shown;
    pane->loadValues = [&](const Config& config) { shown.push_back(config); };
    resetPlan(pane).apply(false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].stickyMode, "off");
    EXPECT_EQ(shown[0].stickyMaxCount, 20);
    EXPECT_EQ(shown[0].hotkeySticky, "ctrl+alt+s");
    EXPECT_FALSE(shown[0].sounds);
    EXPECT_EQ(domain.stored(), (json{{"sounds", false}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
