/*
 * Checks the rules of the question recheck as plain function calls, with no audio, process or
 * model involved. The language and the ending of the text decide whether a second hearing is worth
 * it, and the time of the last sentence decides which part of the recording it gets. The mark at
 * the end of whisper's reading then becomes a verdict, which is applied to the text only where its
 * ending allows. The tests share no state, so each can be run alone.
 */
#include "tebrin/Dictation/Recognition/QuestionRecheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace QuestionRecheck;
using Runs = std::vector<TimedRun>;

// The setting is trimmed and its case ignored, and a region may follow after - or _. A mere prefix
// is not enough, as "jam" shows. The desktop's language, the second argument, counts for "auto"
// alone.
TEST(QuestionRecheckRules, JapaneseIsJaInAnyFormOrTheDesktopsLanguageForAuto) {
    EXPECT_TRUE(isJapanese(" JA \n", std::nullopt));
    EXPECT_TRUE(isJapanese("ja-JP", std::nullopt));
    EXPECT_TRUE(isJapanese("ja_JP", "en"));
    EXPECT_FALSE(isJapanese("jam", "ja"));
    EXPECT_TRUE(isJapanese("auto", "ja"));
    EXPECT_TRUE(isJapanese("Auto", "JA-jp"));
    EXPECT_FALSE(isJapanese("auto", std::nullopt));
    EXPECT_FALSE(isJapanese("en", "ja"));
}

TEST(QuestionRecheckRules, TheTextDecidesWhetherASecondHearingIsWorthIt) {
    struct Case {
        std::string text;
        std::optional<Skip> reason;
        bool spokenPunctuation = false;
    };
    // An empty reason means that the hearing is worth it. White space at the end is ignored.
    // "です。\n。" counts as empty because its last line holds nothing but a mark. The last two cases
    // differ in the flag alone: the spoken name of the question mark counts as a mark when spoken
    // punctuation is on.
    const Case cases[] = {
        {"", Skip::empty},
        {"  \n", Skip::empty},
        {"行きますか？", Skip::alreadyMarked},
        {"本当!", Skip::alreadyMarked},
        {"そうですか。", Skip::wordedQuestion},
        {"そうかしら。", Skip::wordedQuestion},
        {"行くかな．  ", Skip::wordedQuestion},
        {"明日行く。", std::nullopt},
        {"明日行く", std::nullopt},
        {"明日行く 12", std::nullopt},
        {"明日行くー", std::nullopt},
        {"明日行く.", Skip::otherEnding},
        {"明日行く」", Skip::otherEnding},
        {"。", Skip::empty},
        {"です。\n。", Skip::empty},
        {"か。", Skip::wordedQuestion},
        {"明日行くクエスチョンマーク", Skip::alreadyMarked, true},
        {"明日行くクエスチョンマーク", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textSkipReason(c.text, c.spokenPunctuation), c.reason) << c.text;
    // The raw names go into the log, so each of these has to lead back to the same reason.
    for (Skip skip : {Skip::off, Skip::notApple, Skip::noCLI, Skip::wordedQuestion, Skip::modelLoading})
        EXPECT_EQ(skipFromRaw(rawValue(skip)), skip);
    EXPECT_EQ(rawValue(Skip::notApple), "not-apple");
    EXPECT_EQ(skipFromRaw("not apple"), std::nullopt);
}

TEST(QuestionRecheckRules, WhispersLastMarkDecidesAndIsAppliedOnlyWhereItFits) {
    // Closing brackets are passed over to reach the mark. The flag settles what a reading without
    // a question mark means: a full stop when true, no verdict when false, as the empty reading
    // shows both ways.
    EXPECT_EQ(mark("行きますか？」", false), Mark::question);
    EXPECT_EQ(mark("行きますか?) ", true), Mark::question);
    EXPECT_EQ(mark("行きます。", true), Mark::fullStop);
    EXPECT_EQ(mark("行きます。", false), std::nullopt);
    EXPECT_EQ(mark("", true), Mark::fullStop);
    EXPECT_EQ(mark("", false), std::nullopt);
    EXPECT_EQ(mark("行く？ 」", false), std::nullopt);  // only the first trimming drops white space

    struct Case {
        Mark mark;
        std::string text, applied;
    };
    // A full stop is replaced and a missing mark is added, in both cases ahead of any trailing
    // white space. An exclamation mark, a closing bracket or an empty text is left as it is.
    const Case cases[] = {
        {Mark::question, "行きますか。", "行きますか？"},
        {Mark::question, "行きますか. ", "行きますか？ "},
        {Mark::question, "行く", "行く？"},
        {Mark::fullStop, "行く\n", "行く。\n"},
        {Mark::fullStop, "行く。", "行く。"},
        {Mark::question, "行く！", "行く！"},
        {Mark::question, "行く」", "行く」"},
        {Mark::fullStop, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(applying(c.mark, c.text), c.applied) << c.text;
    EXPECT_TRUE(endsWithoutMark("行く〜 "));
    EXPECT_TRUE(endsWithoutMark("ｗ"));
    EXPECT_FALSE(endsWithoutMark("行く。"));
    EXPECT_FALSE(endsWithoutMark(" "));
}

TEST(QuestionRecheckRules, ARepeatedPromptIsRecognisedInAnyPunctuationOrWidth) {
    const auto prompt = initialPromptFor(nullptr);
    ASSERT_EQ(prompt, "それ本当？うん、本当。");
    // Eleven characters of three UTF-8 bytes each.
    EXPECT_EQ(prompt->size(), 33u);
    EXPECT_TRUE(echoesPrompt("それ本当? うん 本当", prompt));
    EXPECT_TRUE(echoesPrompt("えっ、それ本当？うん、本当。行きます", prompt));
    EXPECT_FALSE(echoesPrompt("本当", prompt));
    EXPECT_FALSE(echoesPrompt("それ本当？うん、本当。", std::nullopt));
    // Without its punctuation this prompt is empty, and an empty string is found in any text, so
    // it must not count as an echo.
    EXPECT_FALSE(echoesPrompt("anything", std::string("？、。")));
    EXPECT_TRUE(echoesPrompt("ＡＢＣ１２", std::string("ABC12")));

    EXPECT_EQ(initialPromptFor("0"), std::nullopt);
    // Of the values tried here, "0" alone switches the prompt off; even an empty value or "off"
    // keeps it.
    for (const char* other : {"1", "", "off", "00"}) EXPECT_EQ(initialPromptFor(other), prompt) << other;
}

TEST(QuestionRecheckRules, TheLastSentenceStartsAfterTheLastEndFollowedByWords) {
    EXPECT_EQ(lastSentenceStart({{"今日は", 0.0}, {"晴れ。", 0.8}, {"明日は", 2.0}, {"雨？", 2.6}}), 2.0);
    EXPECT_EQ(lastSentenceStart({{"今日は", std::nullopt}, {"晴れ。", std::nullopt}}), std::nullopt);
    // No words follow the end mark, so this is the only sentence and it starts with the recording,
    // not at the run's own 1.0 s.
    EXPECT_EQ(lastSentenceStart({{"行く。", 1.0}}), 0.0);
    EXPECT_EQ(lastSentenceStart({{"。", 1.0}}), std::nullopt);
    // A mark run between the sentences ends the walk; the next timed word run starts the sentence.
    EXPECT_EQ(lastSentenceStart({{"晴れ", 0.5}, {"。", 1.0}, {"、", 1.1}, {"明日", std::nullopt}, {"雨", 3.0}}), 3.0);
    // Words without a time after the end: the first timed word run of all.
    EXPECT_EQ(lastSentenceStart({{"晴れ", 0.5}, {"です。", 1.0}, {"明日", std::nullopt}}), 0.5);
}

TEST(QuestionRecheckRules, TheClipCoversTheLastSentenceWithinThreeToTenSeconds) {
    struct Case {
        double duration;
        std::optional<double> sentence;
        std::optional<Clip> clip;
    };
    // The clip starts 0.3 s before the sentence: 15.0 gives 14.7, which leaves 5.3 of 20 s. A
    // sentence at 19.0 would leave 1.3 s and is widened to 3; one at 2.0 would leave 28.3 s and is
    // cut to the last 10. A missing, negative or NaN time gives the last 4 seconds. No clip means
    // that the recording is not cut, as with 12 s.
    const Case cases[] = {
        {12, 5.0, std::nullopt},
        {20, 15.0, Clip{14.7, 5.3}},
        {20, 19.0, Clip{17, 3}},
        {30, 2.0, Clip{20, 10}},
        {20, std::nullopt, Clip{16, 4}},
        {13, -1.0, Clip{9, 4}},
        {15.2, std::nullopt, Clip{11.2, 4}},
        {20, std::numeric_limits<double>::quiet_NaN(), Clip{16, 4}},
        {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = clip(c.duration, c.sentence);
        ASSERT_EQ(got.has_value(), c.clip.has_value()) << c.duration;
        // Past the assertion above, an empty result means that none was expected either.
        if (!got) continue;
        EXPECT_NEAR(got->start, c.clip->start, 1e-9) << c.duration;
        EXPECT_NEAR(got->length, c.clip->length, 1e-9) << c.duration;
    }
}

TEST(QuestionRecheckRules, OutcomesAreLoggedInTheirOwnWords) {
    EXPECT_EQ(Outcome::skipped(Skip::alreadyMarked).logDescription(), "skipped(already-marked)");
    EXPECT_EQ(Outcome::failed("exit 3").logDescription(), "failed(exit 3)");
    EXPECT_EQ(Outcome::of(Outcome::Kind::questionApplied).logDescription(), "whisper=? applied");
    EXPECT_EQ(Outcome::of(Outcome::Kind::fullStopAdded).logDescription(), "whisper=none, 。 added");
    EXPECT_EQ(Outcome::of(Outcome::Kind::whisperNone).logDescription(), "whisper=none");
    EXPECT_EQ(Outcome::of(Outcome::Kind::timeout).logDescription(), "timeout");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
