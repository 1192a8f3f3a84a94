/*
 * Checks the removal of one quote pair that wraps a whole transcript, including what is logged
 * when it happens. A last test covers the Japanese mark names offered as recognition terms, which
 * depend on the language and the spoken punctuation setting.
 */
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"
#include "tebrin/Dictation/Rules/WrappingQuote.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// No value means the text is to be left as it is: nothing but space inside, quotes that do not
// match, or the same quote again inside, as in 「A」と「B」. A full stop right after the closing quote
// is kept, even when it doubles one inside: 「行く。」。 gives 行く。。
TEST(WrappingQuote, UnwrapsOnePairAroundTheWholeText) {
    struct Case {
        std::string text;
        std::optional<std::string> unwrapped;
    };
    const Case cases[] = {
        {"「明日行きます」", "明日行きます"},
        {"「明日行きます」。", "明日行きます。"},
        {"「明日行きます。」", "明日行きます。"},
        {"「行く。」。", "行く。。"},
        {"「」", std::nullopt},
        {"「」。", std::nullopt},
        {"「 」", std::nullopt},
        {"「A」と「B」", std::nullopt},
        {"『A』", "A"},
        {"“A”", "A"},
        {"「A』", std::nullopt},
        {"\"say \u3000hi\"", "say \u3000hi"},
        {"\"a\"b\"", std::nullopt},
        {" \n「 内側 \n」\n ", "内側"},
        {"「A」 。", std::nullopt},
        {"行きます。", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WrappingQuote::unwrapped(c.text), c.unwrapped) << c.text;
}

TEST(WrappingQuote, StrippingLogsOnlyWhenItUnwraps) {
    test::SettingsTestDomain domain;
    // Drops the lines logged so far, so that the empty check below covers only the call that
    // unwraps nothing.
    domain.newLines();
    EXPECT_EQ(WrappingQuote::stripped("行きます。"), "行きます。");
    EXPECT_TRUE(domain.newLines().empty());
    EXPECT_EQ(WrappingQuote::stripped("「明日行きます」。"), "明日行きます。");
    // The 7 counts characters of the result, not bytes: 明日行きます is six and the full stop one.
    EXPECT_EQ(domain.newMessages("INFO"),
              (std::vector<std::string>{"stripped a wrapping quote pair from the transcript [7 chars]"}));
}

TEST(SpokenPunctuation, WhisperTermsOnlyForJapaneseWithSpokenPunctuationOn) {
    Config config;
    config.spokenPunctuation = true;
    config.spokenLanguage = " JA ";
    // The language is trimmed and its case ignored before it is compared.
    EXPECT_EQ(SpokenPunctuation::whisperTerms(config), (std::vector<std::string>{"ハテナマーク", "ビックリマーク"}));
    config.spokenLanguage = "ja_JP";
    EXPECT_EQ(SpokenPunctuation::whisperTerms(config).size(), 2u);
    for (std::string language : {"auto", "", "en-US"}) {
        config.spokenLanguage = language;
        EXPECT_TRUE(SpokenPunctuation::whisperTerms(config).empty()) << language;
    }
    config.spokenLanguage = "ja";
    config.spokenPunctuation = false;
    EXPECT_TRUE(SpokenPunctuation::whisperTerms(config).empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
