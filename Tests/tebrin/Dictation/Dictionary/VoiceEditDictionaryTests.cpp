// The pair a correction offers, how it goes into the dictionary, the offer's window, and the kana
// reading of a word judged against MeCab and ICU's own command lines.
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"

#include "Platform/Readings.h"
#include "Platform/fake/FakeReadings.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace VoiceEditDictionary;

TEST(VoiceEditDictionary, PairsAreWordSizedAndDifferAfterKanaFolding) {
    EXPECT_EQ(pair(std::nullopt, "回収", "改修"), (Pair{"改修", "回収"}));
    EXPECT_EQ(pair(std::string("回収"), "改修", "会衆"), (Pair{"会衆", "回収"}));
    EXPECT_EQ(pair(std::nullopt, " a\tb ", "c"), (Pair{"c", "a b"}));
    EXPECT_EQ(pair(std::nullopt, "カイシュウ", "かいしゅう"), std::nullopt);
    EXPECT_EQ(pair(std::nullopt, "回収", "改修、会衆"), std::nullopt);
    EXPECT_EQ(pair(std::nullopt, std::string(21 * 3, 'a').substr(0, 21), "改修"), std::nullopt);
    EXPECT_EQ(pair(std::nullopt, "回収", "一行\n二行"), std::nullopt);
    EXPECT_EQ(key({"改修", "カイシュウ"}), "かいしゅう\t改修");
}

TEST(VoiceEditDictionary, PlansAddUpdateOrExisting) {
    const std::vector<DictionaryEntry> rule{{"改修", "かいしゅう", true}};
    EXPECT_EQ(plan({"改修", "カイシュウ"}, true, rule), Plan(Existing{0}));
    EXPECT_EQ(plan({"回収", "かいしゅう"}, true, rule), Plan(Existing{0}));
    const std::vector<DictionaryEntry> hint{{"改修", "", false}};
    EXPECT_EQ(plan({"改修", "かいしゅう"}, true, hint), Plan(Update{0, {"改修", "かいしゅう", true}}));
    EXPECT_EQ(plan({"改修", "かいしゅう"}, false, hint), Plan(Update{0, {"改修", "", true}}));
    const std::vector<DictionaryEntry> disabled{{"改修", "かいしゅう", false}};
    EXPECT_EQ(plan({"改修", "カイシュウ"}, true, disabled), Plan(Update{0, {"改修", "かいしゅう", true}}));
    EXPECT_EQ(plan({"校正", "構成"}, true, rule), Plan(Add{{"校正", "構成", true}}));
}

TEST(VoiceEditDictionary, AnOfferLastsTwentySecondsAndWantsTheAnswerSelectedIfAnything) {
    const Offer offer{{"かいしゅう", "回収"}, "ja", 1000};
    EXPECT_TRUE(offer.pairAt(1020, std::nullopt));
    EXPECT_FALSE(offer.pairAt(1021, std::nullopt));
    EXPECT_FALSE(offer.pairAt(999, std::nullopt));
    EXPECT_TRUE(offer.pairAt(1005, std::string("カイシュウ")));
    EXPECT_TRUE(offer.pairAt(1005, std::string("  ")));
    EXPECT_FALSE(offer.pairAt(1005, std::string("回収")));
    EXPECT_EQ(summary("構成 → 校正", std::nullopt), std::nullopt);
    EXPECT_EQ(summary("構成 → 校正", std::string("Ctrl+Alt+R")), "構成 → 校正  ·  Ctrl+Alt+R adds it to the dictionary");
}

TEST(VoiceEditWords, ReadingIsMecabsReadingInHiragana) {
    const auto mecab = test::programPath("mecab"), uconv = test::programPath("uconv");
    ASSERT_TRUE(mecab && uconv) << "mecab and uconv (icu-devtools) are needed; scripts/install-deps installs them";
    std::unique_ptr<Readings> readings = makeMecabReadings();
    for (const char* word : {"構成", "校正", "約定", "回収", "会議室", "カイシュウ", "コーヒー"}) {
        const auto yomi = test::runProgram({*mecab, "-d", "/var/lib/mecab/dic/ipadic-utf8", "-Oyomi"}, {},
                                           std::string(word) + "\n");
        const auto hiragana = test::runProgram({*uconv, "-x", "Katakana-Hiragana"}, {}, yomi.out);
        EXPECT_EQ(VoiceEdit::reading(word, *readings), hiragana.out.substr(0, hiragana.out.find('\n'))) << word;
    }
    EXPECT_EQ(VoiceEdit::reading("Ubuntu", *readings), std::nullopt);
    EXPECT_EQ(VoiceEdit::reading("  ", *readings), std::nullopt);
    EXPECT_EQ(VoiceEdit::reading("構成。", *readings), "こうせい");
}

TEST(VoiceEditWords, TailsWordSizesLatinWordsAndSummaries) {
    EXPECT_TRUE(VoiceEdit::isTail("しゅう", "かいしゅう"));
    EXPECT_TRUE(VoiceEdit::isTail("じゅう", "かいしゅう"));
    EXPECT_TRUE(VoiceEdit::isTail("しゅー", "かいしゅう"));
    EXPECT_FALSE(VoiceEdit::isTail("", "かい"));
    EXPECT_FALSE(VoiceEdit::isTail("かいしゅう", "しゅう"));
    EXPECT_TRUE(VoiceEdit::isLatinWord("GPT-5"));
    EXPECT_TRUE(VoiceEdit::isLatinWord("rock'n'roll"));
    EXPECT_FALSE(VoiceEdit::isLatinWord("2024"));
    EXPECT_FALSE(VoiceEdit::isLatinWord("C++"));
    EXPECT_EQ(VoiceEdit::summary(" 構成 ", "校正"), "構成 → 校正");
    EXPECT_EQ(VoiceEdit::summary("一二三四五六七八九十一二三", "校正"), "Rewrote 13 characters as 2");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
