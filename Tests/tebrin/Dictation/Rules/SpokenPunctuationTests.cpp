/*
 * Feeds transcripts with spoken names of marks to the function that turns them into ？ and ！, and
 * checks that the same names used as ordinary words stay. Further tests cover very long rows of
 * names and the helpers for folding, counting marks and edit distance.
 */
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// A mark replaces the name and the punctuation around it, so すごい。ビックリマーク。 ends in one ！ and not in
// 。！。 The script before the name picks the width: English text gets a half-width mark.
TEST(SpokenPunctuation, NamesStandingOnTheirOwnBecomeMarks) {
    const std::pair<std::string, std::string> cases[] = {
        {"すごいビックリマーク", "すごい！"},
        {"すごい。ビックリマーク。", "すごい！"},
        {"明日来られるハテナ", "明日来られる？"},
        {"明日来られるハテナ。", "明日来られる？"},
        {"来るハテノマーク", "来る？"},
        {"来るビッグリマーク", "来る！"},
        {"that's great exclamation mark", "that's great!"},
        {"is it ready question mark", "is it ready?"},
        {"Is it Ready Question Mark", "Is it Ready?"},
        {"本当ハテナ ハテナ", "本当？？"},
        {"question mark", "?"},
        {"行くハテナ？", "行く？"},
        {"いいですか、ハテナマーク。次です", "いいですか？次です"},
        // Names used as words stay.
        {"本当にびっくり。", "本当にびっくり。"},
        {"びっくりした", "びっくりした"},
        {"はてな、と思った", "はてな、と思った"},
        {"ハテナマークを付ける", "ハテナマークを付ける"},
        {"これはクエスチョン。", "これはクエスチョン。"},
        {"ハテノマークを", "ハテノマークを"},
        {"来るハテノハテノマーク", "来るハテノハテノマーク"},
        {"put a question mark after it", "put a question mark after it"},
        {"The question mark", "The question mark"},
        {"exclamation marks", "exclamation marks"},
        {"この問題のハテナ", "この問題のハテナ"},
        {"ハテナが多い", "ハテナが多い"},
        // A whole utterance of names and marks.
        {"ハテナ", "？"},
        {"ビックリ", "！"},
        {"はてな。", "？"},
        {"ハテナ？", "？"},
        {"ビックリマーク！？", "！？"},
        {"ハテナ、ビックリ", "？！"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SpokenPunctuation::apply(text), expected) << text;
}

// With 20000 names in a row, starting again from each name would take quadratic time. No time
// limit is asserted, so such a change shows only as a very slow run.
TEST(SpokenPunctuation, LongRowsOfNamesAreReadOnce) {
    std::string names;
    for (int i = 0; i < 20000; ++i) names += "ビックリ";
    // The した at the end makes the whole row ordinary text, so nothing is replaced.
    EXPECT_EQ(SpokenPunctuation::apply(names + "した"), names + "した");
    std::string hatena = "ハテナ", marks = "？";
    for (int i = 1; i < 20000; ++i) {
        hatena += " ハテナ";
        marks += "？";
    }
    EXPECT_EQ(SpokenPunctuation::apply("本当" + hatena + "。"), "本当" + marks);
}

TEST(SpokenPunctuation, FoldsCaseAndKanaAndCountsMarksInBothWidths) {
    EXPECT_EQ(SpokenPunctuation::fold("Question マーク"), "question まーく");
    using List = CharacterList;
    // Both widths of the asked mark count, whichever is passed in: ! and ！ give 2.
    EXPECT_EQ(SpokenPunctuation::markCount("！", List{"!", "！", "?", "。"}), 2u);
    EXPECT_EQ(SpokenPunctuation::markCount("?", List{"!", "？", "?"}), 2u);
    EXPECT_EQ(SpokenPunctuation::editDistance({"は", "て", "の"}, {"は", "て", "な"}), 1u);
    EXPECT_EQ(SpokenPunctuation::editDistance({}, {"a", "b"}), 2u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
