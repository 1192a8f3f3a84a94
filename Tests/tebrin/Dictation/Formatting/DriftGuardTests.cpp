// The drift guard's main check on a golden table of (source, result, language): the key of the
// first drift, or acceptance.
#include "tebrin/Dictation/Formatting/DriftGuard.h"

#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>


namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using DriftGuard::rejectionOf;

struct Golden {
    std::string source, result, language;
    std::optional<std::string> key;  // none: accepted
    bool misreadings = false, spokenPunctuation = false;
};

std::optional<std::string> keyOf(const Golden& g) {
    auto rejection = rejectionOf(g.source, g.result, g.misreadings, g.spokenPunctuation, g.language);
    if (!rejection) return std::nullopt;
    return rejection->key;
}

std::string driftKey(const std::string& name) { return "dictation.driftGuard." + name; }

TEST(DriftGuard, FaithfulFormattingsPassEveryCheck) {
    const Golden cases[] = {
        {"明日の会議は何時からですか", "明日の会議は何時からですか？", "ja", {}},
        {"今日は晴れです明日は雨です", "今日は晴れです。明日は雨です。", "ja", {}},
        {"えーと資料を送ってください", "資料を送ってください。", "ja", {}},
        {"明日、いや、明後日行きます", "明後日行きます。", "ja", {}},
        {"彼は明日行くと言いました", "彼は「明日行く」と言いました", "ja", {}},
        {"ギットハブにプッシュしました", "GitHubにプッシュしました。", "ja", {}},  // the shipped row GitHub ← ギットハブ
        {"is it ready question mark", "Is it ready?", "en", {}},
        {"please send the report by friday", "Please send the report by Friday.", "en", {}},
        {"", "", "ja", {}},
        {"  ", "\n", "ja", {}},
    };
    for (const Golden& g : cases) EXPECT_EQ(keyOf(g), g.key) << g.source << " / " << g.result;
}

TEST(DriftGuard, EachCheckRefusesItsOwnDrift) {
    const Golden cases[] = {
        // Length: 22 characters pass for a Japanese source of 10, 23 do not; Latin scripts get 24 more.
        {"あいうえおかきくけこ", "あいうえおかきくけこあいうえおかきくけこさしす", "ja", driftKey("formatLength")},
        {"あいうえおかきくけこ", "あいうえおかきくけこあいうえおかきくけこさしす", "ko", driftKey("formatLength")},
        {"abcdefghij", std::string(35, 'x'), "en", driftKey("formatLength")},
        {"abcdefghij", std::string(35, 'x'), "fr-CA", driftKey("formatLength")},
        {"a_b を使う", "a\\_b を使う", "ja", driftKey("markdownEscape")},
        {"右→左に移動", "右->左に移動", "ja", driftKey("emojiChanged")},
        {"よろしくお願いします", "よろしくお願いします😀", "ja", driftKey("emojiChanged")},
        // A backquote is a symbol: the fence is reached when the source has as many of them.
        {"a`b`c`dを説明します", "```\nabcdを説明します", "ja", driftKey("formatComposedReply")},
        {"手順を説明します", "```\n手順を説明します\n```", "ja", driftKey("emojiChanged")},
        {"手順を説明します", "# 手順\n手順を説明します", "ja", driftKey("formatComposedReply")},
        {"彼は「行く」と言いました", "彼は「行く」と聞きました", "ja", driftKey("reportedSpeech")},
        {"彼は「行く」と言いました", "彼は「帰る」と言いました", "ja", driftKey("quotationChanged")},
        {"田中さんは「行く」と言いました", "「行く」と言いました", "ja", driftKey("quotationContext")},
        {"彼は明日行くと言いました", "彼は「明日」「行く」と言いました", "ja", driftKey("quotationMarks")},
        {"会議は何時からか教えて", "はい、会議は十時からです。", "ja", driftKey("formatAnswered")},
        {"明日は雨ですか？", "明日は雨です。", "ja", driftKey("questionMarkRemoved")},
        {"明日は雨です", "明日は雨です?", "de", driftKey("questionMarkAdded")},
        {"明日は雨です", "明日は雨ですか", "ja", driftKey("questionAdded")},
        {"明日の会議は何時からですか", "明日の会議は十時からです。", "ja", driftKey("questionChanged")},
        {"資料を確認しておきます", "資料を確認してください。", "ja", driftKey("requestAdded")},
        {"資料を送ってください", "資料を送ります。", "ja", driftKey("requestChanged")},
        {"いいえ、行きます", "はい、行きます", "ja", driftKey("polarityReversed")},
        {"明日は行かない", "明日は行く", "ja", driftKey("polarityReversed")},
        {"I will not go today", "I will go today", "en", driftKey("polarityReversed")},
        {"Meet Anna at 5", "Meet Anna at five", "en", driftKey("numberDropped")},
        {"I told Sam about it", "I told him about it", "en", driftKey("nameDropped")},
        {"We met. We ate. We left.", "We met, ate and left", "en", driftKey("sentencesCollapsed")},
        {"早く書け", "早く書く", "ja", driftKey("verbForm")},
        {"時間があれば行きます", "時間がなければ行きます", "ja", driftKey("polarityReversed")},
        {"駅に行けば会える", "駅に行ったら会える", "ja", driftKey("verbForm")},
        {"明日行きました", "明日行きます", "ja", driftKey("verbForm")},
        {"会議について資料を送る", "会議のために資料を送る", "ja", driftKey("phraseReattached")},
        {"本を彼に渡した。彼は読んだ", "彼を本に渡した。彼は読んだ", "ja", driftKey("rolesMoved")},
        {"東京", "大阪", "ja", driftKey("shortFormatReplaced")},
        {"send it", "call me", "en", driftKey("shortFormatReplaced")},
        {"今日の天気は晴れだと思います", "全部が別物になる", "ja", driftKey("formatOverlap")},
    };
    for (const Golden& g : cases) EXPECT_EQ(keyOf(g), g.key) << g.source << " / " << g.result << " (" << g.language << ")";
}

TEST(DriftGuard, NormalisationAndTheLanguageLayer) {
    // "⁈" is read as "?"; full-width letters and digits as their ordinary forms.
    EXPECT_EQ(keyOf({"本当にそうですか?", "本当にそうですか⁈", "ja", {}}), std::nullopt);
    EXPECT_EQ(keyOf({"ＡＢＣ１２３を送る", "ABC123を送る", "ja", {}}), std::nullopt);
    // An added ですか: Japanese counts the question, another language goes on to later checks.
    EXPECT_EQ(keyOf({"明日は雨です", "明日は雨ですか", "ja", {}}), driftKey("questionAdded"));
    EXPECT_NE(keyOf({"明日は雨です", "明日は雨ですか", "de", {}}), driftKey("questionAdded"));
    // 11 characters are never judged by overlap; 12 are.
    EXPECT_EQ(keyOf({"あいうえおかきくけこさ", "あいうえおかきくけこさ", "ja", {}}), std::nullopt);
    // Misreading fixes: one substitution is applied, four or more are not.
    EXPECT_EQ(keyOf({"変数を確認して置換する方法", "変数を確認して痴漢する方法", "ja", {}, true}), std::nullopt);
}

// Each limit of the main check, one case on either side of it: the length limit (the larger of 1.6
// times the source and the source plus the layer's slack), the short source of at most 11
// characters, and the overlap floor of 0.12.
TEST(DriftGuard, EachLimitHoldsOnBothSidesOfItsEdge) {
    const std::string kana = "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ";  // 30 distinct characters
    auto first = [&](size_t n) { return kana.substr(0, n * 3); };                     // 3 bytes each
    auto padded = [&](size_t n, size_t to) { return first(n) + first(30).substr(0, (to - n) * 3); };
    const std::string other = "マミムメモヤユヨラリルレ";  // shares no character with `kana`
    const Golden cases[] = {
        // Length: the slack decides for short sources, the ratio for long ones.
        // 22 for 10 passes the length limit and is then judged as a short source by its content.
        {first(10), padded(10, 22), "ja", driftKey("shortFormatReplaced")},
        {first(10), padded(10, 23), "ja", driftKey("formatLength")},
        {"abcdefghij", "abcdefghij" + std::string(25, 'x'), "en", driftKey("formatLength")},
        {first(30), first(30) + first(18), "ja", {}},                     // 48 = 1.6 × 30
        {first(30), first(30) + first(19), "ja", driftKey("formatLength")},
        // Short sources are judged by their content, longer ones by their overlap.
        {first(11), other.substr(0, 33), "ja", driftKey("shortFormatReplaced")},
        {first(12), other, "ja", driftKey("formatOverlap")},
        {first(11), "", "ja", driftKey("shortFormatReplaced")},
        {first(12), "", "ja", driftKey("formatOverlap")},
        // Overlap: 3 of 25 bigrams is 0.12 and passes; 2 of 18 is 0.11 and does not.
        {first(26), "アイマカキムサシメ", "ja", {}},
        {first(19), "アイマカキム", "ja", driftKey("formatOverlap")},
    };
    for (const Golden& g : cases) EXPECT_EQ(keyOf(g), g.key) << g.source << " / " << g.result << " (" << g.language << ")";
    // English gets 24 more than the source, not 12: 34 characters for 10 pass the length check.
    EXPECT_NE(keyOf({"abcdefghij", "abcdefghij" + std::string(24, 'x'), "en", {}}), driftKey("formatLength"));
    EXPECT_EQ(DriftGuard::bigramOverlap(first(26), "アイマカキムサシメ"), 0.12);
    auto floor = rejectionOf(first(19), "アイマカキム", false, false, "ja");
    ASSERT_TRUE(floor);
    EXPECT_EQ(floor->logged, L10n::english(driftKey("formatOverlap"), {"11"}));
}

TEST(DriftGuard, MendedEmptyResultIsRefusedNotAccepted) {
    // A model answer of 「 」 unquotes to nothing: it must not replace the dictation.
    EXPECT_EQ(keyOf({"東京", " ", "ja", {}}), driftKey("shortFormatReplaced"));
    EXPECT_EQ(keyOf({"今日は会議の資料を送ります", "\n", "ja", {}}), driftKey("formatOverlap"));
    auto refusal = rejectionOf("今日は会議の資料を送ります", "", false, false, "ja");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->logged, L10n::english(driftKey("formatOverlap"), {"0"}));
    EXPECT_EQ(rejectionOf("", "", false, false, "ja"), std::nullopt);
}

TEST(DriftGuard, ReasonsCarryTheirTextsAndArguments) {
    auto length = rejectionOf("あいうえおかきくけこ", "あいうえおかきくけこあいうえおかきくけこさしす", false, false, "ja");
    ASSERT_TRUE(length);
    EXPECT_EQ(length->logged, "the formatting is much longer than the dictation (23 characters for 10)");
    auto number = rejectionOf("Meet Anna at 5", "Meet Anna at five", false, false, "en");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->logged, "the formatting left out the number …") << "a number never reaches the log";
    EXPECT_EQ(number->shown, "the formatting left out the number 5");
    auto composed = rejectionOf("a`b`c`dを説明します", "```\nabcdを説明します", false, false, "ja");
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->logged, "the formatting composed a reply of its own: it added a code block");
}

TEST(DriftGuard, TheHarmlessRetryAcceptsOrReportsTheFirstReason) {
    // Refused first (the filler あの went), accepted once the source drops it as the result did.
    EXPECT_EQ(keyOf({"あの今日は雨です", "今日は雨です", "ja", {}}), driftKey("shortFormatReplaced"));
    EXPECT_EQ(DriftGuard::rejectionAfterHarmlessDifferences("あの今日は雨です", "今日は雨です", false, false, "ja"),
              std::nullopt);
    // Another language never runs the chain; a second refusal reports the first reason.
    EXPECT_TRUE(DriftGuard::rejectionAfterHarmlessDifferences("あの今日は雨です", "今日は雨です", false, false, "en"));
    auto first = rejectionOf("あの今日は雨です", "今日は晴れです", false, false, "ja");
    ASSERT_TRUE(first);
    EXPECT_EQ(DriftGuard::rejectionAfterHarmlessDifferences("あの今日は雨です", "今日は晴れです", false, false, "ja"), first);
}

TEST(DriftGuard, HostileTextsAreJudged) {
    std::string long20k, nested, restarts, emoji;
    for (int i = 0; i < 1538; ++i) long20k += "今日は会議の資料を送ります";  // 20,000 characters
    for (int i = 0; i < 2000; ++i) nested += "「";
    for (int i = 0; i < 5000; ++i) restarts += "じゃなくて";
    for (int i = 0; i < 500; ++i) emoji += "👩‍💻";
    const std::string questions(10000, '?');
    const struct {
        std::string source, result;
        std::optional<std::string> japanese, english;
    } cases[] = {
        {long20k, long20k, {}, {}},
        {nested, nested + "」", driftKey("quotationMarks"), driftKey("quotationMarks")},
        {restarts, "明日です", driftKey("polarityReversed"), driftKey("polarityReversed")},
        {questions, questions, {}, {}},
        {emoji, emoji, {}, {}},
        {emoji, emoji + "👩", driftKey("emojiChanged"), driftKey("emojiChanged")},
        {"\u0301\u0301\u0301", "\u0301", driftKey("shortFormatReplaced"), {}},
        {"。、！？", "？！", driftKey("shortFormatReplaced"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyOf({c.source, c.result, "ja", {}, true, true}), c.japanese) << c.source.substr(0, 12);
        EXPECT_EQ(keyOf({c.source, c.result, "en", {}, true, true}), c.english) << c.source.substr(0, 12);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
