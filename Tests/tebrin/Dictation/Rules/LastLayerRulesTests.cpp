/*
 * Checks two rules about how a Japanese sentence ends. FinalParticleKeep compares the written text
 * with what was said and brings the closing particles back in line, while LoneWordFullStop takes
 * the full stop off a lone phrase and can set aside a formatting that turned the phrase into a
 * sentence. Both have a separate applies check that decides whether the rule runs for a given
 * prompt, language or output, and it is tested apart from the rewriting itself.
 */
#include "tebrin/Dictation/Rules/FinalParticleKeep.h"
#include "tebrin/Dictation/Rules/LoneWordFullStop.h"
#include "tebrin/Settings/DefaultResources.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(FinalParticleKeep, PutsBackTheEndingsAsTheyWereSaid) {
    struct Case {
        std::string said, written, expected;
        int count;
    };
    // It works both ways: a dropped よ comes back, and a よ that was never said is taken out. Only
    // the particle moves, so 行くね over 行きます gives 行きますね. Sentences are paired by position, with a
    // line break ending one too. When two were said and one was written, no pairing holds and the
    // text stays as written.
    const Case cases[] = {
        {"明日行くよ。", "明日行く。", "明日行くよ。", 1},
        {"行く。", "行くよ。", "行く。", 1},
        {"明日行くね。", "明日行きます。", "明日行きますね。", 1},
        {"明日行くな。", "明日行きます。", "明日行きます。", 0},
        {"行くかな？", "行くか？", "行くか？", 0},
        {"来たのはみんな。", "来たのはみんなです。", "来たのはみんなです。", 0},
        {"行くよ。来るね。", "行く。来る。", "行くよ。来るね。", 2},
        {"行くよ。来るね。", "行く。", "行く。", 0},
        {"  行くよね\n次だよ", "  行く\n次だ", "  行くよね\n次だよ", 2},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        // The rows list the said text first, but restored takes the written text first.
        auto restored = FinalParticleKeep::restored(c.written, c.said);
        EXPECT_EQ(restored.text, c.expected) << c.said << " / " << c.written;
        EXPECT_EQ(restored.count, c.count) << c.said << " / " << c.written;
    }
}

TEST(FinalParticleKeep, AppliesForTheLightPresetsOnly) {
    using namespace DefaultResources;
    // An empty prompt, or one of white space only, counts as a light preset.
    EXPECT_TRUE(FinalParticleKeep::applies("", "ja"));
    EXPECT_TRUE(FinalParticleKeep::applies(" \n\t", "ja"));
    EXPECT_TRUE(FinalParticleKeep::applies(shippedText(promptTexts(), promptGeneric(), "ja"), "ja"));
    EXPECT_TRUE(FinalParticleKeep::applies(shippedText(promptFillerOnlyTexts(), promptFillerOnlyGeneric(), "ja") + "\r\n", "ja"));
    EXPECT_TRUE(FinalParticleKeep::applies(retiredPromptJA(), "ja"));
    // The shipped text is recognised in another language than the one asked for: the English
    // preset still applies for ja.
    EXPECT_TRUE(FinalParticleKeep::applies(shippedText(promptTexts(), promptGeneric(), "en"), "ja"));
    EXPECT_FALSE(FinalParticleKeep::applies(shippedText(promptWrittenTexts(), promptWrittenGeneric(), "ja"), "ja"));
    EXPECT_FALSE(FinalParticleKeep::applies("整形してください。", "ja"));
}

TEST(LoneWordFullStop, LeavesOffTheStopOfALonePhrase) {
    const std::string kanji = "東京都千代田区丸の内一丁目九番地一号室東京駅";  // 22 characters of 3 bytes
    struct Case {
        std::string text;
        std::optional<std::string> spoken;
        std::string expected;
    };
    // Besides kanji the phrase may hold と, Latin letters or half-width kana, but an ending such as
    // べる or です, or a digit, keeps the stop. When the spoken text ends in まる or マル the stop was
    // dictated, so it stays. A doubled stop stays too.
    const Case cases[] = {
        {"東京。", "東京", "東京"},
        {"はい。", std::nullopt, "はい"},
        {"お茶。", std::nullopt, "お茶"},
        {"東京と大阪。", std::nullopt, "東京と大阪"},
        {"ABC。", std::nullopt, "ABC"},
        {"ｱｲｳ・ＡＢ。", std::nullopt, "ｱｲｳ・ＡＢ"},
        {"食べる。", std::nullopt, "食べる。"},
        {"東京です。", std::nullopt, "東京です。"},
        {"2024年。", std::nullopt, "2024年。"},
        {"東京。", "東京まる", "東京。"},
        {"東京。", "東京マル。", "東京。"},
        {"東京丸。", std::nullopt, "東京丸。"},
        {"東京。。", std::nullopt, "東京。。"},
        {"新しい東京。", std::nullopt, "新しい東京。"},
        {"東京", std::nullopt, "東京"},
        {"", std::nullopt, ""},
        {"\r\n。", std::nullopt, "\r\n。"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoneWordFullStop::mend(c.text, c.spoken), c.expected) << c.text;
    // substr counts bytes, so 60 bytes are 20 characters and 63 are 21. The cut must be a multiple
    // of 3 or it would split a character. The stop itself is not part of the limit of 20.
    EXPECT_EQ(LoneWordFullStop::mend(kanji.substr(0, 60) + "。", std::nullopt), kanji.substr(0, 60)) << "20 characters";
    EXPECT_EQ(LoneWordFullStop::mend(kanji.substr(0, 63) + "。", std::nullopt), kanji.substr(0, 63) + "。") << "21";
}

TEST(LoneWordFullStop, SetsAsideAFormattingThatMadeAPhraseASentence) {
    struct Case {
        std::string formatted, before;
        bool strips;
        std::string expected;
        bool setAside;
    };
    // setAside is true only when more than the stop is undone: 東京です。 goes back to 東京, while 東京。
    // merely loses its stop. With strips true the filler えーと、 is left out of the earlier text, so
    // 東京 is what comes back. Text that was already a sentence before formatting keeps its form.
    const Case cases[] = {
        {"東京です。", "東京", false, "東京", true},
        {"東京。", "東京", false, "東京", false},
        {"東京です。", "えーと、東京", true, "東京", true},
        {"東京です。", "東京まる", false, "東京です。", false},
        {"明日は雨です。", "明日は雨です", false, "明日は雨です。", false},
        {"東京と大阪。", "東京と大阪。", false, "東京と大阪", false},
    };
    for (const Case& c : cases) {
        auto after = LoneWordFullStop::afterFormatting(c.formatted, c.before, c.strips);
        EXPECT_EQ(after.text, c.expected) << c.formatted;
        EXPECT_EQ(after.formattingSetAside, c.setAside) << c.formatted;
    }
}

TEST(LoneWordFullStop, AppliesToJapaneseOutputThatIsNotTranslated) {
    // With auto or an empty language the text decides, and one half-width kana is enough. An
    // explicit ja tag, in either case, with - or _ and with spaces around it, applies even to
    // "hello". Translation rules the mend out whatever the language, and en does so even for
    // Japanese text.
    EXPECT_FALSE(LoneWordFullStop::applies("auto", false, "hello"));
    EXPECT_TRUE(LoneWordFullStop::applies("auto", false, "こんにちは"));
    EXPECT_TRUE(LoneWordFullStop::applies("", false, "ｱ"));
    EXPECT_TRUE(LoneWordFullStop::applies(" ja-JP ", false, "hello"));
    EXPECT_TRUE(LoneWordFullStop::applies("JA_jp", false, "hello"));
    EXPECT_FALSE(LoneWordFullStop::applies("ja", true, "東京"));
    EXPECT_FALSE(LoneWordFullStop::applies("en", false, "東京"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
