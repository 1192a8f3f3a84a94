// Quick Register's candidate spellings: the dictionary index, the order of sources, the copied word,
// and the index of recent copies read by MeCab.
#include "tebrin/Dictation/Dictionary/QuickRegisterCandidates.h"

#include "Platform/Readings.h"
#include "Platform/fake/FakeReadings.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace QuickRegister;

ReadingFunction tableReading(std::map<std::string, std::string, std::less<>> table) {
    return [table = std::move(table)](std::string_view word) -> std::optional<std::string> {
        auto found = table.find(word);
        if (found == table.end()) return std::nullopt;
        return found->second;
    };
}

const ReadingFunction reading = tableReading({{"構成", "こうせい"}, {"校正", "こうせい"}, {"公正", "こうせい"},
                                              {"後世", "こうせい"}, {"コウセイ", "こうせい"}, {"恒星", "こうせい"}});

// "校正/dictionary 公正/copy こうせい/kana"
std::string shown(const std::vector<Candidate>& list) {
    static const char* names[] = {"field", "dictionary", "copy", "kana"};
    std::string out;
    for (const Candidate& c : list) out += (out.empty() ? "" : " ") + c.text + "/" + names[int(c.source)];
    return out;
}

TEST(QuickRegisterCandidates, DictionaryIndexKeepsEnabledSpellingsAndTheFirstRule) {
    const DictionaryIndex index({{"校正", "構成", true}, {"後世", "構成", true}, {"公正", "", false},
                                 {"恒星", "", true}, {"校正", "", true}, {"Varnoli", "barnoli", true}},
                                reading);
    EXPECT_EQ(index.rules, (std::map<std::string, std::string>{{"構成", "校正"}, {"barnoli", "Varnoli"}}));
    EXPECT_EQ(index.spellings, (std::vector<std::pair<std::string, std::string>>{
                                   {"こうせい", "校正"}, {"こうせい", "後世"}, {"こうせい", "恒星"}}));
    EXPECT_EQ(index.spellingsFor("こうせい", "後世"), (std::vector<std::string>{"校正", "恒星"}));
    EXPECT_EQ(source(2), Source::recentCopy);
    EXPECT_EQ(source(4), std::nullopt);
}

TEST(QuickRegisterCandidates, SourcesComeInTheirFixedOrder) {
    const DictionaryIndex index({{"後世", "構成", true}, {"恒星", "", true}}, reading);
    const CopyIndex copies = {{"こうせい", {"校正", "構成"}}};
    const struct {
        const char* name;
        const char* word;
        std::optional<std::string> fixed;
        const char* expected;
    } cases[] = {
        {"every source", "構成", std::string("公正"), "公正/field 後世/dictionary 恒星/dictionary 校正/copy こうせい/kana コウセイ/kana"},
        {"the word itself and its kana forms never", "コウセイ", std::nullopt, "後世/dictionary 恒星/dictionary 校正/copy 構成/copy"},
        {"no reading: the field and the rule only", "barnoli", std::string("Varnoli"), "Varnoli/field"},
        {"a fix over 20 characters", "構成", std::string("abcdefghijklmnopqrstu"), "後世/dictionary 恒星/dictionary 校正/copy こうせい/kana コウセイ/kana"},
        {"a fix of exactly 20", "構成", std::string("abcdefghijklmnopqrst"), "abcdefghijklmnopqrst/field 後世/dictionary 恒星/dictionary 校正/copy こうせい/kana コウセイ/kana"},
        {"blank", "  ", std::string("公正"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(candidates(c.word, c.fixed, index, copies, reading)), c.expected) << c.name;
}

TEST(QuickRegisterCandidates, TheCopiedWordGoesFirstAndKanaIsNeverPreselected) {
    const std::vector<Candidate> list = {{"後世", Source::dictionary}, {"校正", Source::recentCopy}, {"こうせい", Source::kana}};
    EXPECT_EQ(shown(withCopied(list, std::string(" 校正 "), "構成")), "校正/copy 後世/dictionary こうせい/kana");
    EXPECT_EQ(shown(withCopied(list, std::string("こうせい"), "コウセイ")), shown(list));  // folds to the misheard word
    EXPECT_EQ(shown(withCopied(list, std::nullopt, "構成")), shown(list));
    EXPECT_EQ(initialSpelling(list), "後世");
    EXPECT_EQ(initialSpelling({{"こうせい", Source::kana}, {"コウセイ", Source::kana}}), std::nullopt);
}

// The reader the running program uses: MeCab with the IPA dictionary.
Readings& mecab() {
    static const std::unique_ptr<Readings> readings = makeMecabReadings();
    return *readings;
}

TEST(QuickRegisterCopyIndex, IndexesKanjiAndKatakanaWordsOfUpToThreeMorphemesUnderTheirReadings) {
    const CopyIndex index = copyIndex({"資料の校正をお願いします。", "データベースの構成", "こうせいです"}, mecab());
    EXPECT_EQ(index.at("こうせい"), (std::vector<std::string>{"校正", "構成"}));  // first seen first
    EXPECT_EQ(index.at("しりょう"), (std::vector<std::string>{"資料"}));
    // Keyed as a word's reading is made: the long mark written as the vowel it lengthens.
    EXPECT_EQ(index.at("でえたべえす"), (std::vector<std::string>{"データベース"}));
    EXPECT_EQ(VoiceEdit::reading("データベース", mecab()), std::optional<std::string>("でえたべえす"));
    EXPECT_TRUE(index.count("しりょうの"));       // 資料の: joined with the next morpheme
    EXPECT_TRUE(index.count("しりょうのこうせい"));  // three morphemes
    EXPECT_FALSE(index.count("しりょうのこうせいを"));  // never four
    for (const auto& [key, spellings] : index)
        for (const std::string& spelling : spellings) {
            EXPECT_EQ(spelling.find("。"), std::string::npos) << spelling;
            EXPECT_NE(spelling, "こうせい");  // hiragana alone is not indexed
        }
    // The key agrees with the reading of the word on its own.
    EXPECT_EQ(VoiceEdit::reading("校正", mecab()), "こうせい");
}

TEST(QuickRegisterCopyIndex, BoundsItsWorkAndLeavesCredentialsOut) {
    std::vector<std::string> texts(300, "ふつうのぶん");
    texts.push_back("校正");  // the 301st
    EXPECT_TRUE(copyIndex(texts, mecab()).empty());
    const std::string late = std::string(2000, 'a') + " 校正";
    EXPECT_TRUE(copyIndex({late}, mecab()).empty());
    EXPECT_TRUE(copyIndex({"校正 AKIAIOSFODNN7EXAMPLE"}, mecab()).empty());
    EXPECT_FALSE(copyIndex({"校正 AKIAIOSFODNN7EXAMPL"}, mecab()).empty());
    const std::string huge(10 * 1024 * 1024, 'x');
    EXPECT_TRUE(copyIndex({huge}, mecab()).empty());
}

// The index of a fixed set of texts as MeCab reads them, word for word: long marks inside and
// across morphemes, combining marks, half-width kana, a kanji beyond the basic plane with its
// variation selector, words near the 20-character limit, blanks, symbols and a broken UTF-8 byte.
TEST(QuickRegisterCopyIndex, KeepsItsContentsForAFixedSetOfTexts) {
    const std::vector<std::string> texts = {
        "資料の構成を校正してから会議で共有します。データベースの設定を確認してください。",
        "サーバーの再起動は明日の朝に行います。コーヒーーーを飲みながら、ユーザーインターフェースを見直す。",
        "アイウエオカキクケコサシスセソタチツテトナニヌネノ株式会社の国際化対応プロジェクト計画書",
        "か\u3099き\u309Aく ｶﾀｶﾅの新聞 　全角スペースの後の単語\n改行の後の議事録",
        "𠮷野家で葛\U000E0100城市の人々と々を見た〜　★記号☆と絵文字😀の間の東京都",
        "ABC株式会社 Version 2.0 の３月１５日リリース、価格は¥1,200（税込）です",
        std::string("壊れた\xE6\xBC") + "バイトの後の漢字\xFF列",
        "ヴァイオリンとヴィオラのアンサンブル、ヰスキーとヱビスビール",
    };
    const CopyIndex index = copyIndex(texts, mecab());
    std::string shown;
    for (const auto& [key, spellings] : index) {
        shown += key;
        for (const std::string& spelling : spellings) shown += " " + spelling;
        shown += "\n";
    }
    // Measured before the index was made faster; a change to its contents shows here, whole.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 187) << shown;
    EXPECT_EQ(libcrypto::sha256Hex(shown), "16990be95d092ed14cea6584776cd84432490e74b16c064ab1a813fc3f7f4dcc") << shown;
}

TEST(QuickRegisterCopyIndex, TheFakeReaderCutsLikeTheTable) {
    FakeReadings fake({{"構成", "コウセイ"}, {"案", "アン"}});
    EXPECT_EQ(copyIndex({"構成案 ok"}, fake),
              (CopyIndex{{"あん", {"案"}}, {"こうせい", {"構成"}}, {"こうせいあん", {"構成案"}}}));
}

TEST(VoiceEditReading, TheQuickKanaPathAgreesWithTheTransform) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transform(icu::Transliterator::createInstance("Katakana-Hiragana", UTRANS_FORWARD, status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (UChar32 c = 0x3041; c <= 0x30FF; ++c) {
        icu::UnicodeString one(c);
        std::string katakana;
        one.toUTF8String(katakana);
        transform->transliterate(one);
        std::string viaTransform;
        one.toUTF8String(viaTransform);
        // The transform's result judged by the same rule: only hiragana and "ー" stand.
        const std::optional<std::string> quick = VoiceEdit::hiraganaReading(katakana);
        const std::optional<std::string> slow = VoiceEdit::hiraganaReading(viaTransform);
        EXPECT_EQ(quick, slow) << std::hex << c;
    }
    EXPECT_EQ(VoiceEdit::hiraganaReading("コウセイ・アン"), "こうせいあん");
    EXPECT_EQ(VoiceEdit::hiraganaReading("ABC"), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
