// The correction watch's text logic: one-word changes, the settle rule, locating the typed stretch
// and comparing readings.
#include "tebrin/Dictation/Dictionary/CorrectionDiff.h"

#include "Platform/fake/FakeReadings.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace CorrectionDiff;

std::string describe(const Result& result) {
    if (const Change* change = std::get_if<Change>(&result)) return change->old + " -> " + change->replacement;
    return logWord(std::get<Rejection>(result));
}

TEST(CorrectionDiff, ChangeFindsOneReplacedWordOrSaysWhyNot) {
    const struct {
        const char* old;
        const char* now;
        const char* expected;
    } cases[] = {
        {"今日は晴天です", "今日は青天です", "晴天 -> 青天"},                 // widened to the token 晴天
        {"資料の構成をお願いします", "資料の校正をお願いします", "構成 -> 校正"},
        {"caf\u00e9 au lait", "cafe\u0301 au lait", "unchanged"},            // composed or not: one text
        {"今日は晴天です", "今日は晴天です", "unchanged"},
        {"今日は晴天です", "今日はとても晴天です", "insertionOrDeletion"},
        {"今日は晴天です", "今日はです", "insertionOrDeletion"},
        {"abcdefghij", "abXXXXXXij", "rewrite"},                            // 2 + 2 kept of 10
        {"abcdefghij", "abcXXXXhij", "abcdefghij -> abcXXXXhij"},           // 6 kept: one word, widened
        {"今日は晴天です", "今日は青 空です", "not a word"},                  // a space in the new word
        {"今日は晴天です", "今日は青、空です", "not a word"},                 // an ideographic comma
        {"今日は晴天です", "今日は晴 天です", "insertionOrDeletion"},
        {"私は会議室で話す", "私は大会議室で話す", "insertionOrDeletion"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(change(c.old, c.now)), c.expected) << c.old << " / " << c.now;
}

TEST(CorrectionDiff, SeveralTokensReplacedTogetherAreOneChangeAndAnUnchangedOneBetweenIsNot) {
    // 駅 stands unchanged between two changed tokens: two edits.
    EXPECT_EQ(describe(change("私は新宿駅東口前で待つ", "私は渋谷駅西口前で待つ")), "several changes");
    EXPECT_EQ(describe(change("東京都庁舎へ", "大阪府庁舎へ")), "東京都 -> 大阪府");
}

TEST(CorrectionDiff, SettleHandsAnEditOnOnceAtItsSecondReading) {
    Settle settle;
    const std::string typed = "A", x = "X", y = "Y";
    EXPECT_EQ(settle.observe(x, typed), std::nullopt);
    EXPECT_EQ(settle.observe(x, typed), x);
    EXPECT_EQ(settle.observe(x, typed), std::nullopt);
    EXPECT_EQ(settle.observe(y, typed), std::nullopt);
    EXPECT_EQ(settle.observe(y, typed), y);
    EXPECT_EQ(settle.observe(x, typed), std::nullopt);
    EXPECT_EQ(settle.observe(x, typed), x);
    EXPECT_EQ(settle.observe(typed, typed), std::nullopt);
    EXPECT_EQ(settle.observe(typed, typed), std::nullopt);  // back to the typed text: never judged
}

TEST(CorrectionDiff, LocateFollowsTheStretchByItsAnchors) {
    const std::string typed = "資料の構成をお願いします";  // 12 units: anchors of 3
    // Unmoved, and shifted by text typed before it.
    EXPECT_EQ(locate(typed, "前" + typed + "後", 1, 0), (Range{1, 12}));
    EXPECT_EQ(locate(typed, "まえに" + typed, 0, 3), (Range{3, 12}));
    // A corrected middle keeps both anchors.
    EXPECT_EQ(locate(typed, "資料の校正をお願いします", 0, 0), (Range{0, 12}));
    // The head gone: the start is where it was; the tail gone: the end follows the field's growth.
    EXPECT_EQ(locate(typed, "書類の構成をお願いします", 0, 0), (Range{0, 12}));
    EXPECT_EQ(locate(typed, "資料の構成をお願いしたい", 0, 0), (Range{0, 12}));
    // Both gone, or a head that occurs twice: lost.
    EXPECT_EQ(locate(typed, "書類の構成をお願いしたい", 0, 0), std::nullopt);
    EXPECT_EQ(locate(typed, "資料の資料の構成をお願いします", 0, 3), std::nullopt);
    EXPECT_EQ(locate("", "abc", 0, 0), std::nullopt);
    EXPECT_EQ(locate("abc", "", 0, 0), std::nullopt);
    // Short texts use one-unit anchors, long ones eight.
    EXPECT_EQ(locate("abcd", "xabcdx", 1, 2), (Range{1, 4}));
    const std::string hundred(100, 'q');
    EXPECT_EQ(locate(hundred, hundred, 0, 0), std::nullopt);  // every anchor occurs many times
    const std::string varied = "0123456789" + std::string(80, '-') + "abcdefghij";
    EXPECT_EQ(locate(varied, "<<" + varied + ">>", 2, 4), (Range{2, 100}));
    // An emoji is never cut in half by an anchor.
    EXPECT_EQ(locate("😀ab", "x😀ab", 1, 1), (Range{1, 4}));
}

TEST(CorrectionDiff, OccurrencesOverlap) {
    EXPECT_EQ(occurrences(u"aa", u"aaaa"), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_TRUE(occurrences(u"", u"aaaa").empty());
}

TEST(CorrectionDiff, PastedTextMatchesWhateverTheWhiteSpace) {
    EXPECT_TRUE(matchesPasted("a b", "ab"));
    EXPECT_TRUE(matchesPasted("一行目 二行目", "一行目\n二行目"));
    EXPECT_FALSE(matchesPasted(" ", " "));
    EXPECT_FALSE(matchesPasted("ab", "abc"));
}

TEST(CorrectionDiff, ReadingsAndHiragana) {
    FakeReadings readings({{"構成", "コウセイ"}, {"校正", "コウセイ"}, {"会議", "カイギ"}, {"回収", "カイシュウ"},
                           {"じゅう", "ジュウ"}, {"しゅう", "シュウ"}});
    EXPECT_EQ(readsAlike("構成", "校正", readings), true);
    EXPECT_EQ(readsAlike("構成", "会議", readings), false);
    EXPECT_EQ(readsAlike("構成", "Ubuntu", readings), std::nullopt);
    EXPECT_EQ(readsAlike("未知", "構成", readings), std::nullopt);
    EXPECT_EQ(readsAlike("じゅう", "しゅう", readings), true);  // voicing ignored at the same length
    EXPECT_TRUE(isAllHiragana("こうせい"));
    EXPECT_TRUE(isAllHiragana("らーめん"));
    EXPECT_FALSE(isAllHiragana("ラーメン"));
    EXPECT_FALSE(isAllHiragana("校正"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
