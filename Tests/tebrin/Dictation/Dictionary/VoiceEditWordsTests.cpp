// The word rules of voice edit: shortened readings, the edges of a selection, the dictionary's own
// answer, the words the model must keep spelled, how a pair stands in the dictionary, and the words
// voice edits produced.
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"

#include "Platform/fake/FakeReadings.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using VoiceEdit::DictionaryAnswer;
using Texts = std::vector<std::string>;

TEST(VoiceEditWords, ShortenedReadings) {
    FakeReadings readings({{"回収", "カイシュウ"}, {"約定", "ヤクジョウ"}, {"収", "シュウ"}});
    EXPECT_TRUE(VoiceEdit::isShortenedReading("しゅう", "回収", readings));
    EXPECT_TRUE(VoiceEdit::isShortenedReading("シュウ", "回収", readings)) << "katakana heard as hiragana";
    EXPECT_TRUE(VoiceEdit::isShortenedReading("じょう", "約定", readings));
    EXPECT_FALSE(VoiceEdit::isShortenedReading("かいしゅう", "回収", readings)) << "not shorter by two";
    EXPECT_FALSE(VoiceEdit::isShortenedReading("しゅう", "収", readings)) << "a one-character word";
    EXPECT_FALSE(VoiceEdit::isShortenedReading("いしゅう", "回収", readings)) << "four of five is not much shorter";
    EXPECT_FALSE(VoiceEdit::isShortenedReading("しゅう", "改修案", readings)) << "no reading";
}

TEST(VoiceEditWords, EdgesKeepThePunctuationAroundTheWord) {
    EXPECT_EQ(VoiceEdit::edges("「回収」。"), (VoiceEdit::Edges{"「", "回収", "」。"}));
    EXPECT_EQ(VoiceEdit::edges(" GPT-5 "), (VoiceEdit::Edges{" ", "GPT-5", " "}));
    EXPECT_EQ(VoiceEdit::edges("。、 "), (VoiceEdit::Edges{"。、 ", "", ""}));
    EXPECT_EQ(VoiceEdit::key(" カイシュウ。 ABC"), "かいしゅうabc");
}

TEST(VoiceEditWords, TheDictionaryAnswersWithoutAModel) {
    const std::vector<DictionaryEntry> rows{{"改修", "かいしゅう", true}, {"Slack", "", true}, {"没", "ぼつ", false}};
    struct Case {
        const char *instruction, *selection;
        Texts rejected;
        std::optional<DictionaryAnswer> answer;
    } cases[] = {
        {"かいしゅう", "カイシュウ", {}, DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, "改修"}},
        {"かいしゅう", "「かいしゅう」。", {}, DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, "「改修」。"}},
        {"かいしゅう", "かいしゅう", {"改修"}, std::nullopt},
        {"かいしゅうしてくださいね", "かいしゅう", {}, DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, "改修"}},
        {"かいしゅうしてくださいねえ", "かいしゅう", {}, std::nullopt},  // 13 characters
        {"すらっく", "スラック", {}, std::nullopt},
        {"slack", "スラック", {}, DictionaryAnswer{DictionaryAnswer::Kind::spelledWord, "Slack"}},
        {"Teams", "チームズ", {}, DictionaryAnswer{DictionaryAnswer::Kind::spelledWord, "Teams"}},
        {"Teams", "Zoom!", {}, std::nullopt},   // no Japanese script in the selection
        {"ぼつ", "ぼつ", {}, std::nullopt},      // a disabled row
        {"かいしゅう", "一二三四五六七八九十一二三四五六七八九十一", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceEdit::dictionaryAnswer(c.instruction, c.selection, rows, c.rejected), c.answer)
            << c.instruction << " over " << c.selection;
}

TEST(VoiceEditWords, LiteralWordsOfTheInstruction) {
    const std::vector<DictionaryEntry> rows{{"OpenAI", "", true}, {"AI", "", true}, {"改修", "かいしゅう", true}};
    EXPECT_EQ(VoiceEdit::literalWords("GPTで書いて", {}), Texts{"GPT"});
    EXPECT_EQ(VoiceEdit::literalWords("write GPT", {}), Texts{});
    EXPECT_EQ(VoiceEdit::literalWords("OpenAIの改修", rows), (Texts{"OpenAI", "改修"}));
    EXPECT_EQ(VoiceEdit::literalWords("aiとAIの話", {{"ai", "", true}}), Texts{}) << "equal keys, different texts";
}

TEST(VoiceEditDictionary, StandingApplyingAndCautions) {
    using namespace VoiceEditDictionary;
    const std::vector<DictionaryEntry> rule{{"改修", "かいしゅう", true}};
    EXPECT_EQ(standing({"改修", "カイシュウ"}, rule), Standing(Rule{0}));
    EXPECT_EQ(standing({"回収", "かいしゅう"}, rule), Standing(MisheardTaken{0, "改修"}));
    EXPECT_EQ(standing({"改修", "改正"}, rule), Standing(Hint{0}));
    EXPECT_EQ(standing({"校正", "構成"}, rule), Standing(New{}));

    const std::vector<DictionaryEntry> three{DictionaryEntry{"a", "", true}, DictionaryEntry{"b", "", true},
                                             DictionaryEntry{"c", "", true}};
    EXPECT_EQ(VoiceEditDictionary::apply(Update{5, {"x", "", true}}, three), std::make_pair(three, int64_t(-1)));
    EXPECT_EQ(VoiceEditDictionary::apply(Update{1, {"x", "y", true}}, three).first[1], (DictionaryEntry{"x", "y", true}));
    EXPECT_EQ(VoiceEditDictionary::apply(Add{{"d", "", true}}, three).second, 3);
    EXPECT_EQ(VoiceEditDictionary::apply(Existing{2}, three), std::make_pair(three, int64_t(2)));

    Produced produced;
    for (int i = 0; i < 51; ++i) produced.note("語" + std::to_string(i), 1000 + i);
    EXPECT_EQ(produced.words.size(), 50u);
    EXPECT_FALSE(produced.contains("語0", 1060));
    EXPECT_TRUE(produced.contains("語50", 1060));
    produced.note("カイシュウ", 2000);
    EXPECT_TRUE(produced.contains("かいしゅう", 5600));
    EXPECT_FALSE(produced.contains("かいしゅう", 5601));

    EXPECT_EQ(caution("まつ", {}, 0), Caution::shortHiragana);
    EXPECT_EQ(caution("まつりだ", {}, 0), Caution::shortHiragana);
    EXPECT_EQ(caution("まつりだよ", {}, 0), std::nullopt);
    EXPECT_EQ(caution("Wi-Fi", {}, 0), Caution::latinLetters);
    Produced typed;
    typed.note("まつ", 0);
    EXPECT_EQ(caution("まつ", typed, 600), Caution::madeByVoiceEdit);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
