#include "tebrin/Dictation/Translation/Translator.h"

#include "../../Settings/DictationTestHome.h"
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Texts = std::vector<std::string>;

std::string letters(size_t count) { return std::string(count, 'a'); }

std::optional<std::string> rejectionKey(const std::string& original, const std::string& translated) {
    auto reason = TranslationGuard::rejection(original, translated);
    return reason ? reason->key : std::nullopt;
}

Config japaneseToEnglish() {
    Config config;
    config.spokenLanguage = "ja";
    config.outputLanguage = "en";
    return config;
}

TEST(TranslationGuard, LengthLimitIsFourTimesOrTwentyFourMoreWhicheverIsLarger) {
    struct Case {
        size_t source, translated;
        bool accepted;
    };
    const Case cases[] = {{5, 29, true}, {5, 30, false}, {10, 40, true}, {10, 41, false}, {1, 25, true}, {1, 26, false}};
    for (const Case& c : cases)
        EXPECT_EQ(rejectionKey(letters(c.source), letters(c.translated)),
                  c.accepted ? std::nullopt : std::optional<std::string>("dictation.driftGuard.translationLength"))
            << c.source << " -> " << c.translated;
    // Characters, not bytes: five kana against 29 letters.
    EXPECT_EQ(rejectionKey("あいうえお", letters(29)), std::nullopt);
    test::DictationTestHome home;
    EXPECT_EQ(TranslationGuard::rejection(letters(5), letters(30))->logged,
              "the translation is much longer than the dictation (30 characters for 5)");
}

TEST(TranslationGuard, EmptyTranslationsAndComposedRepliesAreRefused) {
    test::DictationTestHome home;
    EXPECT_EQ(rejectionKey("   ", ""), std::nullopt);
    EXPECT_EQ(rejectionKey("こんにちは", ""), "dictation.driftGuard.translationEmpty");
    EXPECT_EQ(rejectionKey("こんにちは", " \n "), "dictation.driftGuard.translationEmpty");
    auto composed = TranslationGuard::rejection("コードを書いて", "```\nprint(1)\n```");
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->key, "dictation.driftGuard.translationComposedReply");
    EXPECT_EQ(composed->logged, "the translation composed a reply of its own: it added a code block");
    EXPECT_EQ(rejectionKey("```x```", "```y```"), std::nullopt);  // the transcript had the fence itself
}

TEST(Translator, PreambleLineIsDroppedOnlyWhenItLooksLikeOne) {
    test::DictationTestHome home;
    const std::string colonLine81 = letters(80) + ":";
    struct Case {
        std::string reply, original, expected;
    };
    const std::vector<Case> cases = {
        {"Translation:\n\nGood morning.", "おはよう", "Good morning."},
        {"訳文：\n \nおはようございます", "good morning", "おはようございます"},
        {"Translation:\n\nGood morning.", "一行目\n\n二行目", "Translation:\n\nGood morning."},
        {colonLine81 + "\n\nGood morning.", "おはよう", colonLine81 + "\n\nGood morning."},
        {letters(79) + ":\n\nGood morning.", "おはよう", "Good morning."},
        {"Good morning.\n\nHow are you?", "おはよう", "Good morning.\n\nHow are you?"},
        {"Translation:\n\n", "おはよう", "Translation:\n\n"},
        {"Translation: Good morning.", "おはよう", "Translation: Good morning."},
    };
    for (const Case& c : cases) EXPECT_EQ(Translator::withoutPreamble(c.reply, c.original), c.expected) << c.reply;
}

TEST(Translator, QuotesAroundTheWholeReplyAreDropped) {
    test::DictationTestHome home;
    struct Case {
        std::string reply, original, expected;
    };
    const std::vector<Case> cases = {
        {"\u300CHello there\u300D", "こんにちは", "Hello there"},
        {"\"Hello\"", "こんにちは", "Hello"},
        {"\u201C Hello \u201D", "こんにちは", "Hello"},
        {"\u300CHello\u300D", "\u300Cこんにちは\u300D", "\u300CHello\u300D"},
        {"\u300CA\u300D and \u300CB\u300D", "AとB", "\u300CA\u300D and \u300CB\u300D"},
        {"\"A\"", "x", "A"},
        {"\"\"", "x", "\"\""},
        {"\"Hello'", "x", "\"Hello'"},
        {"\"Hello\"", "  ", "\"Hello\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Translator::unquoted(c.reply, c.original), c.expected) << c.reply;
}

TEST(Translator, SameLanguageAndMissingLanguagesRefuseWithoutAskingTheService) {
    test::DictationTestHome home;
    Config config;
    config.spokenLanguage = "ja";
    config.outputLanguage = "ja-JP";
    int asked = 0;
    auto use = [&](const std::string&, const std::string&, const std::string&) {
        ++asked;
        return TranslationOutcome{TranslationOutcome::Translated{"x"}};
    };
    Translator::Result same = Translator::translateOrFallback("こんにちは", config, nullptr, use, {});
    EXPECT_EQ(same.text, "こんにちは");
    EXPECT_EQ(same.failure->key, "dictation.error.translation.sameLanguage");
    config.outputLanguage = "";  // resolves to the spoken language
    EXPECT_EQ(Translator::translateOrFallback("こんにちは", config, nullptr, use, {}).failure->key,
              "dictation.error.translation.sameLanguage");
    Translator::Result missing = Translator::translateOrFallback(
        "こんにちは", japaneseToEnglish(), nullptr, use, [](const std::string& s, const std::string& t) {
            return s == "ja" && t == "en";
        });
    EXPECT_EQ(missing.failure->key, "dictation.error.translation.notInstalled");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(home.logLines(), (Texts{"[WARN] translation skipped: the spoken language and the output language are the same",
                                      "[WARN] translation skipped: the spoken language and the output language are the same",
                                      "[WARN] translation skipped: the on-device language model is not downloaded yet"}));
}

TEST(Translator, ReplyIsCleanedAndTimedBetweenTwoLatencyLines) {
    test::DictationTestHome home;
    auto use = [](const std::string& text, const std::string& source, const std::string& target) {
        EXPECT_EQ(text, "おはようございます");
        EXPECT_EQ(source, "ja");
        EXPECT_EQ(target, "en");
        return TranslationOutcome{TranslationOutcome::Translated{"Here it is:\n\n\"Good morning.\""}};
    };
    Translator::Result result = Translator::translateOrFallback("おはようございます", japaneseToEnglish(), nullptr, use,
                                                                [](auto&, auto&) { return false; });
    EXPECT_EQ(result.text, "Good morning.");
    EXPECT_FALSE(result.failure);
    EXPECT_FALSE(result.flash);
    const Texts lines = home.logLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("[INFO] dictation-latency id=")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" stage=translating event=start backend=system input_chars=9")) << lines[0];
    const std::string id = lines[0].substr(28, 36);
    EXPECT_TRUE(lines[1].starts_with("[INFO] dictation-latency id=" + id + " stage=translating event=end elapsed_ms="))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" outcome=translated")) << lines[1];
    EXPECT_EQ(lines[2], "[WARN] dropped a preamble line from the translation");
    EXPECT_EQ(lines[3], "[WARN] dropped the quotation marks the model wrapped its answer in");
}

TEST(Translator, RejectedReplyGivesTheTranscriptBack) {
    test::DictationTestHome home;
    auto use = [](const std::string&, const std::string&, const std::string&) {
        return TranslationOutcome{TranslationOutcome::Translated{letters(30)}};
    };
    Translator::Result result = Translator::translateOrFallback("あいうえお", japaneseToEnglish(), nullptr, use,
                                                                [](auto&, auto&) { return false; });
    EXPECT_EQ(result.text, "あいうえお");
    EXPECT_EQ(result.failure->key, "dictation.driftGuard.translationLength");
    EXPECT_EQ(home.logLines().back(),
              "[WARN] translation discarded: the translation is much longer than the dictation (30 characters for 5)");
}

TEST(Translator, FallbacksOfAFormattingStepKeepTheTranscript) {
    test::DictationTestHome home;
    const FormatReason busy{"model busy", "busy", std::nullopt};
    Translator::Result q = Translator::interpret(FormatOutcome::fallback(busy), "原文");
    EXPECT_EQ(q.text, "原文");
    EXPECT_EQ(q.failure->logged, "model busy");
    EXPECT_FALSE(q.flash);
    EXPECT_EQ(Translator::interpret(FormatOutcome::fallbackLoud(busy, "Model failed"), "原文").flash, "Model failed");
    EXPECT_EQ(home.logLines(), (Texts{"[WARN] translation skipped: model busy", "[ERROR] translation skipped: model busy"}));
}

TEST(SystemTranslationClient, SameLanguageComparesPrimarySubtags) {
    test::ScopedEnv all("LC_ALL", "ja_JP.UTF-8");
    struct Case {
        const char *source, *target;
        bool same;
    };
    const Case cases[] = {{"ja", "ja-JP", true}, {"ja_JP", "JA", true}, {"en-US", "en_GB", true},
                          {"ja", "en", false},   {"auto", "ja", true},  {"", "ja-JP", true},
                          {"auto", "en", false}, {"-", "-", false},     {"zh-Hant", "zh-Hans", true}};
    for (const Case& c : cases)
        EXPECT_EQ(SystemTranslationClient::isSameLanguage(c.source, c.target), c.same) << c.source << " / " << c.target;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
