#include "tebrin/Dictation/Recognition/RepetitionLoop.h"

#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

std::string repeated(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

TEST(RepetitionLoop, PhrasesCarryTheSeparatorsThatFollowThem) {
    using P = RepetitionLoop::Phrase;
    EXPECT_EQ(RepetitionLoop::phrases("、あ。い　う"), (std::vector<P>{{"", "、"}, {"あ", "。"}, {"い", "\u3000"}, {"う", ""}}));
    EXPECT_EQ(RepetitionLoop::phrases(""), std::vector<P>{});
}

TEST(RepetitionLoop, CollapsesLoopsThatReachTenCharacters) {
    struct Case {
        std::string input, expected;
        std::optional<size_t> first;
    };
    const Case cases[] = {
        // A five-character phrase three times: 15 characters of loop.
        {"ありがとう。ありがとう。ありがとう。", "ありがとう。", 0},
        // Two characters three times with stops: 6 by phrase, 9 by character, neither reaches 10.
        {"はい。はい。はい。", "はい。はい。はい。", std::nullopt},
        // Four copies of a two-phrase unit and the first phrase of a fifth: the partial copy is
        // swallowed and its tail ends the kept copy.
        {"前置き、あいうえお、かきくけこ。あいうえお、かきくけこ。あいうえお、かきくけこ。あいうえお，",
         "前置き、あいうえお、かきくけこ，", 4},
        // Two phrases are never a loop by phrase.
        {"abcdefghij abcdefghij", "abcdefghij abcdefghij", std::nullopt},
        // Two kana five times (10 characters) collapse; one character twenty times ends as two.
        {"あはあはあはあはあは", "あは", 0},
        {repeated("ん", 20), "んん", 0},
        {repeated("ん", 6), repeated("ん", 6), std::nullopt},
        {"はじめに" + repeated("ラララ", 4) + "おわり", "はじめにララおわり", 4},  // the shortest unit wins
    };
    for (const Case& c : cases) {
        auto [text, first] = RepetitionLoop::collapsed(c.input);
        EXPECT_EQ(text, c.expected) << c.input;
        EXPECT_EQ(first, c.first) << c.input;
    }
}

TEST(RepetitionLoop, GuardCutsBeforeTheFirstLoopOnlyWhenTheTextStillExceedsTheAudio) {
    test::SettingsTestDomain domain;
    domain.newLines();
    const std::string loop = repeated("同じ言葉、", 6);  // 30 characters of loop
    std::string tail;  // 75 different characters: no loop of any kind
    for (char32_t c = U'\u3041'; c < U'\u3041' + 75; ++c) tail += std::string{char(0xE3), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};

    // 3 s of audio: the limit is 75; sentence + loop copy + tail is still over it, so only the
    // sentence before the loop stays, without its trailing mark.
    EXPECT_EQ(RepetitionLoop::guarded("最初の文です。" + loop + tail, 3.0), "最初の文です");
    std::vector<std::string> warnings = domain.newMessages("WARN");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "hallucination suspected: 112 chars from 3.0s of audio (limit 75)");
    EXPECT_EQ(warnings[1], "collapsed a repetition loop (112 → 6 chars)");

    // A collapsed text within the limit keeps the single copy; 2 s allow 50 characters.
    EXPECT_EQ(RepetitionLoop::guarded("最初の文です。" + loop, 2.0), "最初の文です。同じ言葉、");
    // 0.5 s still allows the floor of 20; a loop at the very start is never cut away.
    EXPECT_EQ(RepetitionLoop::guarded(loop + tail, 0.5), "同じ言葉、" + tail);
    // Without a duration nothing is cut and nothing is suspected.
    domain.newLines();
    EXPECT_EQ(RepetitionLoop::guarded("最初の文です。" + loop + tail, std::nullopt), "最初の文です。同じ言葉、" + tail);
    EXPECT_EQ(domain.newMessages("WARN"), (std::vector<std::string>{"collapsed a repetition loop (112 → 87 chars)"}));
    // An unchanged text logs nothing.
    EXPECT_EQ(RepetitionLoop::guarded("こんにちは。", 1.0), "こんにちは。");
    EXPECT_TRUE(domain.newMessages("WARN").empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
