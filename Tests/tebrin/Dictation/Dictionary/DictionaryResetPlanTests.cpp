// The Dictionary pane's reset: it empties the language counted when its plan was made, and a
// dictionary that cannot be emptied stops it.
#include "tebrin/Dictation/Dictionary/DictionaryResetPlan.h"

#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Foundations/L10n.h"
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

// The plan fixes its language when it is made. Between making and applying it the setting moves
// from "ja" to "de", and it must still be the Japanese dictionary that is emptied, since that is
// the one whose 12 words the text announced.
TEST(DictionaryResetPlan, DictionaryEmptiesTheLanguageCountedWhenThePlanWasMade) {
    SettingsTestDomain domain;
    domain.store({{"dictionary_target_language", "ja"}, {"learn_from_corrections", false}});
    DictionaryDocument twelve;
    twelve.comments = {"# mine"};
    for (int i = 0; i < 12; ++i) twelve.entries.push_back({"word" + std::to_string(i), "misheard" + std::to_string(i)});
    ASSERT_EQ(DictionaryStore::save(twelve, "ja"), std::nullopt);

    auto pane = std::make_shared<SettingsDictionaryReset>();
    std::vector<bool> mirrored;
    std::vector<std::string> selected;
    int documentsLoaded = 0, failures = 0;
    // The callbacks stand in for the open pane. They record each call, so the test can tell that
    // the pane was refreshed once and not merely that the files changed.
    pane->learnFromCorrections.mirror = [&](bool on) { mirrored.push_back(on); };
    pane->selectTargetLanguage = [&](const std::string& language) { selected.push_back(language); };
    pane->loadTargetDocument = [&] { ++documentsLoaded; };
    pane->onSaveFailed = [&] { ++failures; };

    SettingsResetPlan plan = resetPlan(pane);
    EXPECT_EQ(plan.informativeText, L10n::localized("dictation.settings.reset.dictionary.body", {"12"}) +
                                        text("dictation.settings.reset.dictionary.body.language") + cannotUndo());
    // Both sides of the comparison above come from the same lookup, so they would agree even if
    // the text had no place for the number. This check proves that the count reaches the user.
    EXPECT_NE(plan.informativeText.find("12"), std::string::npos);
    domain.store({{"dictionary_target_language", "de"}, {"learn_from_corrections", false}});  // changed meanwhile
    plan.apply(false);

    // The comment goes along with the 12 rows, since the result equals a document with nothing in
    // it.
    EXPECT_EQ(DictionaryStore::load("ja"), DictionaryDocument{});
    // The stored keys are removed rather than set to their defaults, and this includes the "de"
    // written after the plan was made.
    EXPECT_EQ(domain.stored(), json::object());
    // With its key gone, the switch goes back to on, and the mirror is told so once.
    EXPECT_TRUE(pane->learnFromCorrections.isOn);
    EXPECT_EQ(mirrored, std::vector<bool>{true});
    EXPECT_EQ(selected, std::vector<std::string>{"en"});  // the interface language's code
    EXPECT_EQ(documentsLoaded, 1);
    EXPECT_EQ(failures, 0);
}

// Two plans are applied, one for a pane without callbacks and one for a pane with them. The first
// must cope with having nobody to tell.
TEST(DictionaryResetPlan, ADictionaryThatCannotBeEmptiedStopsTheReset) {
    SettingsTestDomain domain;
    domain.store({{"learn_from_corrections", false}});
    SettingsResetPlan plan = resetPlan(std::make_shared<SettingsDictionaryReset>());  // also closed: no callbacks
    auto pane = std::make_shared<SettingsDictionaryReset>();
    int failures = 0, documentsLoaded = 0;
    pane->onSaveFailed = [&] { ++failures; };
    pane->loadTargetDocument = [&] { ++documentsLoaded; };
    SettingsResetPlan openPlan = resetPlan(pane);

    // Both plans already exist at this point, so the failure happens while applying and not while
    // counting. A plain file in the folder's place makes saving fail without relying on
    // permissions.
    fs::path folder = DictionaryStore::directoryURL();
    fs::remove_all(folder);
    test::writeFile(folder, "not a folder");
    plan.apply(false);
    openPlan.apply(false);
    // Just the pane that has callbacks reports the failure, hence 1 for two applied plans.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(documentsLoaded, 0);
    // The dictionary is emptied before the settings are touched. If that fails, the stored switch
    // keeps its value and the reset is not left half done.
    EXPECT_EQ(domain.stored(), (json{{"learn_from_corrections", false}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
