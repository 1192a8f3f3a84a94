// Finding the word of the last dictation that the user corrected: tokens, contexts, by position
// and by reading.
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"

#include "Platform/fake/FakeReadings.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace DictationCorrection;

std::vector<std::string> texts(const std::vector<Token>& tokens) {
    std::vector<std::string> result;
    for (const Token& token : tokens) result.push_back(token.text);
    return result;
}

TEST(DictationCorrection, TokensCutJapaneseWordsAndKeepTheRunsBetweenInUTF16) {
    EXPECT_TRUE(tokens("").empty());
    const std::vector<Token> cut = tokens("今日は晴天です。 OK😀");
    EXPECT_EQ(texts(cut), (std::vector<std::string>{"今日", "は", "晴天", "です", "。", " ", "OK", "😀"}));
    EXPECT_EQ(cut.back().location, 11);
    EXPECT_EQ(cut.back().length, 2);  // a surrogate pair
    EXPECT_TRUE(isSeparator(" 。!"));
    EXPECT_TRUE(isSeparator(""));
    EXPECT_FALSE(isSeparator("は"));
    EXPECT_TRUE(isFromRecognizer(" コウセイ ", "資料のこうせいを"));
    EXPECT_FALSE(isFromRecognizer("  ", "資料"));
    EXPECT_FALSE(isFromRecognizer("校正", "資料の構成"));
}

TEST(DictationCorrection, ByPositionTakesTheUniqueBestStretch) {
    const std::string final = "今日は会議室で打ち合わせ";
    EXPECT_EQ(byPosition(Context("今日は", "大会議室", "で打ち合わせ"), final), "会議室");
    // The same surroundings twice tie; one matching character is not enough.
    EXPECT_EQ(byPosition(Context("A", "x", "B"), "AaBAaB"), std::nullopt);
    EXPECT_EQ(byPosition(Context("は", "x", "z"), final), std::nullopt);
    // No context at all: the whole text when it is short enough.
    EXPECT_EQ(byPosition(Context("", "x", ""), "短い文"), "短い文");
    EXPECT_EQ(byPosition(Context("", "x", ""), std::string(21 * 3, 'a')), std::nullopt);
}

TEST(DictationCorrection, ContextPlacesTheSelectionAndWordAtCaretTakesTheWordBefore) {
    EXPECT_EQ(context("abc def", std::pair<int64_t, int64_t>{4, 3}, std::nullopt), Context("abc ", "def", ""));
    EXPECT_EQ(context("abc def", std::nullopt, std::string(" def")), Context("abc ", "def", ""));
    EXPECT_EQ(context("x a x", std::nullopt, std::string("x")), std::nullopt);  // found twice
    EXPECT_EQ(context("abc", std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(context("abc", std::pair<int64_t, int64_t>{2, 5}, std::string("zz")), std::nullopt);
    EXPECT_EQ(wordAtCaret(Context("今日は晴天", "", "です")), Context("今日は", "晴天", "です"));
    EXPECT_EQ(wordAtCaret(Context("hello ", "", "world")), std::nullopt);  // a caret before a word
    EXPECT_EQ(wordAtCaret(Context("a", "b", "c")), Context("a", "b", "c"));
}

TEST(DictationCorrection, ByReadingFindsTheOneStretchThatSoundsTheSame) {
    FakeReadings readings({{"校正", "コウセイ"}, {"構成", "コウセイ"}, {"資料", "シリョウ"}, {"の", "ノ"},
                           {"を", "ヲ"}, {"公正", "コウセイ"}, {"こうせい", "コウセイ"}});
    EXPECT_EQ(byReading("校正", "資料の構成を", readings), "構成");
    EXPECT_EQ(byReading("校正", "構成と公正", readings), std::nullopt);  // two spellings read alike
    EXPECT_EQ(byReading("構成", "資料の構成を", readings), std::nullopt);  // only itself
    EXPECT_EQ(byReading("Ubuntu", "資料の構成を", readings), std::nullopt);
}

TEST(DictationCorrection, TheLastDictationsCorrectedWordIsFoundInTheFieldInFront) {
    FakeReadings readings({{"校正", "コウセイ"}, {"構成", "コウセイ"}});
    const LastDictation last{"今日は会議室で打ち合わせ", "今日は会議室で打ち合わせ", "ja", 42, 1000};
    // 会議室 replaced by 大会議室 and selected: found by the text around it.
    Asked asked{"add_word", last, 42, FocusedField::Read{std::string("大会議室"), std::string("今日は大会議室で打ち合わせ"), 3, 4},
                "", [] { return 1010.0; }};
    EXPECT_EQ(fromLastDictation(asked, readings), (Match{{"大会議室", "会議室"}, Match::Method::position, true, "ja"}));
    // A caret right after the word and nothing on the clipboard: the word before the caret.
    Asked atCaret{"add_word", LastDictation{"資料の構成をお願いします", "資料の構成をお願いします", "ja", 42, 1000}, 42,
                  FocusedField::Read{std::string(""), std::string("資料の校正をお願いします"), 5, 0}, "", [] { return 1010.0; }};
    EXPECT_EQ(fromLastDictation(atCaret, readings), (Match{{"校正", "構成"}, Match::Method::position, true, "ja"}));
    // Too old, or typed into another application: nothing.
    asked.now = [] { return 1301.0; };
    EXPECT_EQ(fromLastDictation(asked, readings), std::nullopt);
    asked.now = [] { return 1010.0; };
    asked.frontPID = 7;
    EXPECT_EQ(fromLastDictation(asked, readings), std::nullopt);
    // No field read: the clipboard's word, found by its reading.
    const LastDictation said{"資料の構成を", "資料の構成を", "ja", 42, 1000};
    Asked byClipboard{"add_word", said, 42, std::nullopt, "校正", [] { return 1010.0; }};
    EXPECT_EQ(fromLastDictation(byClipboard, readings), (Match{{"校正", "構成"}, Match::Method::reading, true, "ja"}));
    byClipboard.clipboard = "";
    EXPECT_EQ(fromLastDictation(byClipboard, readings), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
