#include "Support/TestSupport.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <set>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The desktop's locale, which names the language of an empty or "auto" code.
struct DesktopLocale {
    test::ScopedEnv all;
    explicit DesktopLocale(const char* locale) : all("LC_ALL", locale) {}
};

TEST(ConfigSpokenLanguages, AutomaticFirstThenPlatformLanguagesThenWhisperOnlyOnes) {
    auto rows = Config::spokenLanguages();
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0], (Config::SpokenLanguage{"auto", "Automatic", true}));
    EXPECT_EQ(rows[1], (Config::SpokenLanguage{"ja", "日本語", true}));
    EXPECT_EQ(rows[10], (Config::SpokenLanguage{"yue", "粵語", true}));
    EXPECT_EQ(rows[12], (Config::SpokenLanguage{"hi", "हिन्दी", false}));
    EXPECT_EQ(rows[20], (Config::SpokenLanguage{"vi", "Tiếng Việt", false}));
    std::set<std::string> codes;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].onApple, i < 12) << rows[i].code;  // one block of each, for the pane's heading
        codes.insert(rows[i].code);
    }
    EXPECT_EQ(codes.size(), rows.size());

    L10n::apply(AppLanguage::ja);  // only the first row's title is an interface text
    rows = Config::spokenLanguages();
    EXPECT_EQ(rows[0].title, "自動");
    EXPECT_EQ(rows[2].title, "English");
}

TEST(ConfigSpokenLanguages, IndexOfATrimmedLowerCasedCode) {
    const std::pair<const char*, std::optional<size_t>> cases[] = {
        {" JA ", 1},          {"auto", 0},        {"en", 2}, {"vi", 20}, {"\tYue\n", 10}, {"pt-BR", std::nullopt},
        {"sv", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [code, index] : cases) EXPECT_EQ(Config::spokenLanguageIndex(code), index) << code;
}

TEST(ConfigLanguageNames, OwnNamesFromTheTableThenFromLocaleData) {
    DesktopLocale desktop("de_AT.UTF-8");
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "日本語"},      {"pt_BR", "Português"},
        {"zh-Hant", "中文"},   {" FR ", "Français"},
        {"sv", "svenska"},                       // not in the table: named in its own language
        {"el_GR", "Ελληνικά"}, {"qq", "qq"},     // no name anywhere: the tag
        {"qq_XX", "qq_XX"},    {"", "Deutsch"},  // the desktop's language
        {"auto", "Deutsch"},   {"-", "-"},       // no base language at all: the tag
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(Config::languageName(code), name) << code;
}

TEST(ConfigLanguageNames, InTheInterfaceLanguage) {
    DesktopLocale desktop("fr_FR.UTF-8");
    EXPECT_EQ(Config::languageNameInInterface("ja"), "Japanese");
    EXPECT_EQ(Config::languageName("ja"), "日本語");
    EXPECT_EQ(Config::languageNameInInterface("pt_BR"), "Portuguese");
    EXPECT_EQ(Config::languageNameInInterface("qq"), "qq");        // no name: falls back to the own name, the tag
    EXPECT_EQ(Config::languageNameInInterface("auto"), "French");  // the desktop's language
    EXPECT_EQ(Config::languageNameInInterface(""), "French");

    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(Config::languageNameInInterface("en"), "英語");
    EXPECT_EQ(Config::languageNameInInterface("de"), "ドイツ語");
}

TEST(ConfigBackends, OutputLanguageFallsBackToTheSpokenLanguage) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"  ", "ja", "ja"},
        {"", "", ""},
        {" fr\n", "ja", "fr"},
        {"", " auto ", "auto"},
    };
    Config config;
    for (const auto& [output, spoken, resolved] : cases) {
        config.outputLanguage = output;
        config.spokenLanguage = spoken;
        EXPECT_EQ(Config::resolvedOutputLanguage(config), resolved) << output << "/" << spoken;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
