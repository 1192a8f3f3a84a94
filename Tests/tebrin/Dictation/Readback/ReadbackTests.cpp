/*
 * Checks how the readback language setting becomes a language tag. "auto" or a blank setting takes
 * the tag from the locale, which the tests fix through LC_ALL; a named language is only trimmed.
 */
#include "tebrin/Settings/Readback.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(Readback, LanguageTagIsTheSettingOrForAutoTheDesktopsLocale) {
    test::ScopedEnv all("LC_ALL", "fr_CA.UTF-8");
    // "Auto" and "ja_JP" come back as written: the match with "auto" respects case, and a named
    // language keeps its underscore.
    const std::pair<const char*, const char*> cases[] = {
        {"auto", "fr-CA"}, {"  auto\n", "fr-CA"}, {"", "fr-CA"},    {" \t", "fr-CA"},
        {"Auto", "Auto"},  {" ja_JP ", "ja_JP"},  {"en-US", "en-US"},
    };
    for (const auto& [setting, tag] : cases) EXPECT_EQ(Readback::languageTag(setting), tag) << "«" << setting << "»";
}

TEST(Readback, TheLocaleTagFollowsTheEnvironment) {
    const std::pair<const char*, const char*> cases[] = {
        {"ja_JP.UTF-8", "ja-JP"},
        {"zh_TW", "zh-TW"},
        {"sr_RS@latin", "sr-RS"},
        {"C", "en-US-u-va-posix"},
    };
    for (const auto& [locale, tag] : cases) {
        test::ScopedEnv all("LC_ALL", locale);
        EXPECT_EQ(Readback::languageTag("auto"), tag) << locale;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
