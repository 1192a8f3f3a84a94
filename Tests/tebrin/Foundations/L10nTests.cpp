/*
 * Tests the lookup of interface texts: which language is chosen from the environment, which table
 * a text comes from, and which locale formats its arguments. A text is looked for in the active
 * language, then in English, and failing both the key itself is shown. The locale goes with the
 * table that supplied the text, so an English fallback keeps English number formatting. L10n holds
 * its state for the whole process, so the folder of tables has to be set before a language is
 * applied.
 */
#include "tebrin/Foundations/L10n.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

using Variables = std::map<std::string, std::string>;

// Clears every variable that names a language or locale, then sets the given ones.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const Variables& values) {
        // Names that values lacks are passed as std::nullopt and so unset, which keeps the desktop
        // running the tests from influencing a result. A name in values that is not listed here is
        // ignored.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANG"}) {
            auto found = values.find(name);
            std::optional<std::string> value;
            if (found != values.end()) value = found->second;
            variables_.push_back(std::make_unique<ScopedEnv>(name, value));
        }
    }

private:
    // The guards live as long as this object. Holding pointers lets the vector grow without moving
    // a guard.
    std::vector<std::unique_ptr<ScopedEnv>> variables_;
};

// Small tables: English has every key, the others only some, and Japanese one empty text.
class L10nFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "l10n");
        writeFile(dir / "l10n/en.json", R"({
            "greeting": "Hello %@",
            "price": "Price %.2f",
            "english.only": "Only in English: %.1f",
            "emptied": "Not empty in English",
            "percent": "100% sure"
        })");
        writeFile(dir / "l10n/ja.json", R"({"greeting": "こんにちは %@", "emptied": ""})");
        writeFile(dir / "l10n/de.json", R"({"price": "Preis %.2f"})");
        writeFile(dir / "l10n/fr.json", R"({"price": "Prix %.2f"})");
        // Comes after the tables are written. It also starts L10n over, so no language applied by
        // an earlier test remains.
        L10n::setResourcesDir(dir.path());
    }

    TempDir dir;
};

TEST_F(L10nFixture, BeforeApplyTextsAreEnglishAndTheDesktopLocaleIsCurrent) {
    LocaleEnvironment environment(Variables{{"LANG", "fr_CA.UTF-8"}});
    L10n::setResourcesDir(dir.path());  // starts over under this environment

    EXPECT_EQ(L10n::activeCode(), "en");
    EXPECT_EQ(L10n::currentLocale(), Locale{"fr_CA"});
    EXPECT_EQ(L10n::localized("greeting", {"Ann"}), "Hello Ann");
    // The format follows the English table, not the fr_CA desktop: 3.5 becomes 3.50, with a point.
    EXPECT_EQ(L10n::localizedFormat("price").locale, Locale{"en"});
    EXPECT_EQ(L10n::localized("price", {3.5}), "Price 3.50");
}

TEST_F(L10nFixture, TextMissingInTheLanguageIsEnglishFormattedTheEnglishWay) {
    LocaleEnvironment environment(Variables{{"LANG", "de_DE.UTF-8"}});
    L10n::apply(AppLanguage::de);

    EXPECT_EQ(L10n::localized("price", {3.5}), "Preis 3,50");
    // de.json lacks this key, so both the text and the number style are English: 2.5 here, against
    // 3,50 above.
    EXPECT_EQ(L10n::localized("english.only", {2.5}), "Only in English: 2.5");
    L10n::Format format = L10n::localizedFormat("english.only");
    EXPECT_EQ(format.text, "Only in English: %.1f");
    EXPECT_EQ(format.locale, Locale{"en"});
    EXPECT_EQ(L10n::localizedFormat("price").locale, Locale{"de"});
}

TEST_F(L10nFixture, KeyMissingEverywhereIsShownAsTheKey) {
    L10n::apply(AppLanguage::ja);

    EXPECT_EQ(L10n::localized("dictation.flash.copied"), "dictation.flash.copied");
    // Arguments are dropped when there is no text to put them in. The locale stays that of the
    // active language, since no English text was used.
    EXPECT_EQ(L10n::localized("dictation.flash.copied", {"x", 1}), "dictation.flash.copied");
    EXPECT_EQ(L10n::localizedFormat("dictation.flash.copied").locale, Locale{"ja"});
    EXPECT_EQ(L10n::english("dictation.flash.copied", {1}), "dictation.flash.copied");
}

TEST_F(L10nFixture, EmptyTranslationCountsAsFound) {
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(L10n::localized("emptied"), "");
    EXPECT_EQ(L10n::localizedFormat("emptied").locale, Locale{"ja"});
}

TEST_F(L10nFixture, WithoutArgumentsTheTextIsNotFormatted) {
    // Formatting could take "% s" as a conversion, so a text asked for without arguments has to
    // pass through untouched.
    EXPECT_EQ(L10n::localized("percent"), "100% sure");
    EXPECT_EQ(L10n::localized("greeting"), "Hello %@");
    EXPECT_EQ(L10n::english("greeting"), "Hello %@");
}

TEST_F(L10nFixture, EnglishIgnoresTheInterfaceLanguage) {
    L10n::apply(AppLanguage::de);
    EXPECT_EQ(L10n::english("price", {3.5}), "Price 3.50");
    EXPECT_EQ(L10n::english("greeting", {"Ann"}), "Hello Ann");
}

TEST(L10n, WithoutAnEnglishTableEveryMissIsTheKey) {
    TempDir dir;
    std::filesystem::create_directories(dir / "l10n");
    writeFile(dir / "l10n/ja.json", R"({"greeting": "こんにちは %@"})");
    L10n::setResourcesDir(dir.path());

    EXPECT_EQ(L10n::englishBundle(), nullptr);
    EXPECT_EQ(L10n::english("greeting", {"Ann"}), "greeting");
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(L10n::localized("greeting", {"Ann"}), "こんにちは Ann");
    EXPECT_EQ(L10n::localized("other"), "other");
}

TEST(L10n, TableIsNoneWhenAbsentOrUnreadable) {
    TempDir dir;
    std::filesystem::create_directories(dir / "l10n/it.json");  // a folder, not a file
    writeFile(dir / "l10n/de.json", "{\"a\": ");
    writeFile(dir / "l10n/fr.json", R"(["a", "b"])");
    writeFile(dir / "l10n/ja.json", R"({"a": "あ", "n": 3, "o": {"x": "y"}})");
    L10n::setResourcesDir(dir.path());

    // The four fail in different ways: no file, a folder in its place, JSON that is cut off, and
    // JSON that is an array instead of an object. Each gives nullptr.
    for (const char* code : {"ko", "it", "de", "fr"}) EXPECT_EQ(L10n::lproj(code), nullptr) << code;
    auto ja = L10n::lproj("ja");
    ASSERT_NE(ja, nullptr);
    EXPECT_EQ(ja->code, "ja");
    ASSERT_EQ(ja->entries.size(), 1u);  // the number and the object are not texts
    EXPECT_EQ(ja->key(ja->entries[0]), "a");
    EXPECT_EQ(ja->find("a"), "あ");
    // A value that is not text is left out of the table and does not spoil the other entries.
    EXPECT_EQ(ja->find("n"), std::nullopt);
}

TEST_F(L10nFixture, LanguageWithoutATableShowsEnglishButKeepsItsCodeAndLocale) {
    L10n::apply(AppLanguage::ko);

    // The chosen code and locale do not depend on a table being there; only the texts fall back.
    EXPECT_EQ(L10n::activeCode(), "ko");
    EXPECT_EQ(L10n::current()->code, "");
    EXPECT_EQ(L10n::currentLocale(), Locale{"ko"});
    EXPECT_EQ(L10n::localized("greeting", {"Ann"}), "Hello Ann");
}

TEST_F(L10nFixture, JapaneseOnAnAmericanDesktopUsesThePlainJapaneseLocale) {
    LocaleEnvironment environment(Variables{{"LANG", "en_US.UTF-8"}});
    L10n::apply(AppLanguage::ja);

    EXPECT_EQ(L10n::activeCode(), "ja");
    EXPECT_EQ(L10n::current()->code, "ja");
    // The desktop's region is not carried over to another language: ja, not ja_US.
    EXPECT_EQ(L10n::currentLocale(), Locale{"ja"});
    EXPECT_EQ(L10n::localized("greeting", {"Ann"}), "こんにちは Ann");
}

TEST_F(L10nFixture, SystemKeepsTheDesktopLocaleOfTheSameLanguage) {
    LocaleEnvironment environment(Variables{{"LANGUAGE", "fr_CA:en"}, {"LANG", "fr_CA.UTF-8"}});
    L10n::apply(AppLanguage::system);

    EXPECT_EQ(L10n::activeCode(), "fr");
    EXPECT_EQ(L10n::current()->code, "fr");
    // The region is kept because the desktop's language is the resolved one, although the table is
    // the plain fr one.
    EXPECT_EQ(L10n::currentLocale(), Locale{"fr_CA"});
    EXPECT_EQ(L10n::localized("price", {3.5}), "Prix 3,50");
}

TEST(L10n, SystemLocaleIsKeptOnlyWhenLanguageAndScriptAgree) {
    struct Case {
        const char* lang;
        const char* code;
        const char* expected;
    };
    // When language and script match, the desktop's locale is returned with its region; otherwise
    // the code itself becomes the locale. zh_HK counts as Traditional and so does not fit zh-Hans,
    // while en_US and de differ in language and give de.
    const Case cases[] = {
        {"fr_CA.UTF-8", "fr", "fr_CA"},
        {"en_GB.UTF-8", "en", "en_GB"},
        {"en_US.UTF-8", "de", "de"},
        {"zh_TW.UTF-8", "zh-Hant", "zh_TW"},  // Traditional Chinese is the likely script there
        {"zh_CN.UTF-8", "zh-Hant", "zh-Hant"},
        {"zh_HK.UTF-8", "zh-Hans", "zh-Hans"},
        {"C", "en", "en_US_POSIX"},
    };
    for (const Case& c : cases) {
        LocaleEnvironment environment(Variables{{"LANG", c.lang}});
        EXPECT_EQ(L10n::locale(AppLanguage::system, c.code), Locale{c.expected}) << c.lang << " " << c.code;
    }
    LocaleEnvironment french(Variables{{"LANG", "fr_FR.UTF-8"}});
    // A language chosen outright drops the region even when the desktop speaks the same language:
    // fr, not fr_FR.
    EXPECT_EQ(L10n::locale(AppLanguage::fr, "fr"), Locale{"fr"});
}

TEST(L10n, SystemResolvesToTheFirstPreferredLanguageOnOffer) {
    struct Case {
        Variables environment;
        const char* code;
    };
    // LANGUAGE is a list read from left to right: in nb_NO:sv:de_AT the first two are not on
    // offer, so de wins and the Japanese LANG has no effect. C and POSIX entries in the list are
    // skipped. Without a list, LC_ALL comes before LC_MESSAGES, and that before LANG;
    // LC_ALL=C.UTF-8 settles on en although LANG is German. When nothing fits, the result is en.
    const Case cases[] = {
        {{{"LANGUAGE", "fr_CA:en"}}, "fr"},
        {{{"LANGUAGE", "nb_NO:sv:de_AT"}, {"LANG", "ja_JP.UTF-8"}}, "de"},
        {{{"LANGUAGE", "pt_PT"}}, "pt-BR"},
        {{{"LANGUAGE", "pt"}}, "pt-BR"},
        {{{"LANGUAGE", "zh_TW"}}, "zh-Hant"},
        {{{"LANGUAGE", "zh_HK"}}, "zh-Hant"},
        {{{"LANGUAGE", "zh_MO"}}, "zh-Hant"},
        {{{"LANGUAGE", "zh_Hant"}}, "zh-Hant"},
        {{{"LANGUAGE", "zh_CN"}}, "zh-Hans"},
        {{{"LANGUAGE", "zh"}}, "zh-Hans"},
        {{{"LANGUAGE", "C:POSIX:ko_KR.UTF-8"}}, "ko"},
        {{{"LANGUAGE", "sv_SE:nb"}}, "en"},
        {{{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, "ja"},
        {{{"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "it"},
        {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "ru"},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "en"},
        {{{"LANG", "th_TH@calendar"}}, "th"},
        {{}, "en"},
    };
    for (const Case& c : cases) {
        LocaleEnvironment environment(c.environment);
        std::string described;
        for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
        EXPECT_EQ(L10n::resolve(AppLanguage::system), c.code) << described;
    }
    // A Japanese desktop must not affect a language chosen outright.
    LocaleEnvironment japanese(Variables{{"LANGUAGE", "ja"}});
    for (AppLanguage language : allAppLanguages) {
        if (language != AppLanguage::system) {
            EXPECT_EQ(L10n::resolve(language), rawValue(language));
        }
    }
}

TEST(L10n, ShippedTablesNameTheSystemEntry) {
    auto english = L10n::lproj("en");
    auto japanese = L10n::lproj("ja");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(japanese, nullptr);
    EXPECT_EQ(english->find("language.system"), "System");
    // Checked in one direction: English is the fallback and must have each Japanese key, while a
    // key that only English has is allowed.
    for (const auto& entry : japanese->entries) EXPECT_TRUE(english->find(japanese->key(entry))) << japanese->key(entry);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
