#include "tebrin/Foundations/AppLanguage.h"

#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

#include <set>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(AppLanguage, ParsesExactlyItsRawValues) {
    std::vector<std::string> raws;
    for (AppLanguage language : allAppLanguages) {
        raws.emplace_back(rawValue(language));
        EXPECT_EQ(parseAppLanguage(rawValue(language)), language);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"system", "de", "en", "es", "fr", "it", "ja", "ko", "pl", "pt-BR",
                                              "ru", "th", "zh-Hans", "zh-Hant"}));
    for (const char* unknown : {"jp", "JA", "", " ja", "pt_BR", "pt", "zh-hans", "zh", "System"})
        EXPECT_EQ(parseAppLanguage(unknown), std::nullopt) << unknown;
}

TEST(AppLanguage, TitlesAreNativeExceptTheSystemEntry) {
    EXPECT_EQ(title(AppLanguage::ptBR), "Português (Brasil)");
    EXPECT_EQ(title(AppLanguage::zhHant), "繁體中文");
    EXPECT_EQ(title(AppLanguage::system), "System");
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(title(AppLanguage::system), "システム");
    EXPECT_EQ(title(AppLanguage::de), "Deutsch");
}

std::vector<std::string> titles(const std::vector<AppLanguage>& languages) {
    std::vector<std::string> result;
    for (AppLanguage language : languages) result.push_back(title(language));
    return result;
}

TEST(AppLanguage, GermanMenuPutsSystemAndGermanFirstThenSortsByCollation) {
    L10n::apply(AppLanguage::de);
    // Hangul sorts before Han in the collation, though its code points come after.
    std::vector<std::string> expected{"System",  "Deutsch", "English", "Español",  "Français",
                                      "Italiano", "Polski", "Português (Brasil)", "Русский", "ไทย",
                                      "한국어",  "日本語",  "简体中文", "繁體中文"};
    EXPECT_EQ(titles(menuOrder(AppLanguage::de, Locale{"de"})), expected);
}

TEST(AppLanguage, MenuListsEveryLanguageOnce) {
    for (AppLanguage selected : allAppLanguages) {
        auto order = menuOrder(selected, Locale{"ja"});
        ASSERT_EQ(order.size(), allAppLanguages.size());
        EXPECT_EQ(order[0], AppLanguage::system);
        if (selected != AppLanguage::system) {
            EXPECT_EQ(order[1], selected);
        }
        EXPECT_EQ(std::set<AppLanguage>(order.begin(), order.end()).size(), order.size());
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
