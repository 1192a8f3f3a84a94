// The drift guard's reading of a text: semantic text, inflection attributes, predicate endings and
// content roles, on the tables of their rules.
#include "tebrin/Dictation/Formatting/DriftGuardText.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace DriftGuard;
using Strings = std::vector<std::string>;

}  // namespace VARNOLI_UNITY_ID
}  // namespace

namespace DriftGuard {
void PrintTo(const ContentRole& role, std::ostream* out) {
    *out << "(" << role.clause << ", " << role.content << ", " << role.role << ")";
}
}  // namespace DriftGuard

namespace {
namespace VARNOLI_UNITY_ID {

TEST(DriftGuardText, SemanticText) {
    struct Case {
        std::string text;
        bool stripping;
        std::string semantic;
    };
    const Case cases[] = {
        {"", false, ""},
        {"", true, ""},
        {"私はですね、明日行きます。", true, "私は¦tomorrow行き"},
        {"私はですね、明日行きます。", false, "私は¦tomorrow行きます§"},
        {"そうですよね？", true, "そう"},
        {"はい。わかりました。", true, "はい§わかり"},
        {"本当⁉", false, "本当§"},
        {"あの、明日", false, "tomorrow"},
        {"あの人", false, "あの人"},
        {"えーっと、明日", false, "¦tomorrow"},
        {"それはですね", false, "それはです"},
        {"資料を送ってください", true, "資料を送るください"},
        // The shipped rows GitHub ← ギットハブ, Slack ← スラック and スラックス ← スラックス: the longer
        // row wins and its result is not examined again.
        {"ギットハブ", false, "github"},
        {"スラックスを買う", false, "スラックスを買う"},
        {"スラックで送る", false, "slackで送る"},
        {"ＡＢＣ　１２３", false, "abc123"},
        {"行く\r\n来る", false, "行く§来る"},
    };
    for (const Case& c : cases) EXPECT_EQ(semanticText(c.text, c.stripping), c.semantic) << c.text;

    EXPECT_EQ(canonicalPolarityText("問題ありません。"), "problemok。");
    EXPECT_EQ(canonicalPolarityText("仕方ないです"), "nowayです");
    EXPECT_EQ(canonicalPolarityText("⁉"), "?");

    EXPECT_TRUE(differsOnlyInPauses("今日は、晴れ。", "今日は 晴れ"));
    EXPECT_FALSE(differsOnlyInPauses("。", ""));
    EXPECT_FALSE(differsOnlyInPauses("晴れ", "晴れた"));
    EXPECT_EQ(desuNeHabitFoldings().size(), 14u);
    EXPECT_EQ(desuNeHabitFoldings()[1], (std::pair<std::string, std::string>{"はですね,", "は,"}));
}

TEST(DriftGuardText, InflectionAttributesOfOnePredicate) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"行きます", "nonpast|declarative|simple|assertive|affirmative"},
        {"行きませんでした", "past|declarative|simple|assertive|negative"},
        {"食べています", "nonpast|declarative|progressive|assertive|affirmative"},
        {"忘れてしまった", "past|declarative|completed|assertive|affirmative"},
        {"食べられます", "nonpast|declarative|simple|potential|affirmative"},
        {"書ける", "nonpast|declarative|simple|assertive|affirmative"},
        {"座れ", "nonpast|imperative|simple|assertive|affirmative"},
        {"ここを離れ", "nonpast|imperative|simple|assertive|affirmative"},
        {"彼の忘れ", std::nullopt},
        {"『「行きます」』", "nonpast|declarative|simple|assertive|affirmative"},
        {"」", std::nullopt},
        {"行く。", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, attributes] : cases) EXPECT_EQ(inflectionAttributes(text), attributes) << text;
    EXPECT_EQ(strippingPoliteVerbEnding("ます"), "ます");
    EXPECT_EQ(strippingPoliteVerbEnding("行きました"), "行き");
    const CharacterList two = SplitText("座れ").all();
    EXPECT_FALSE(isRecognizedReImperative(two, 3));
    EXPECT_FALSE(isRecognizedReImperative(two, 1));
    const std::pair<std::string, bool> pieces[] = {
        {"明日について", false}, {"確認", true}, {"行き", true}, {"き", false}, {"東京", false}, {"", false}};
    for (const auto& [piece, ends] : pieces) EXPECT_EQ(commaEndsPredicate(piece), ends) << piece;
}

TEST(DriftGuardText, PredicateEndingsAcrossAText) {
    const std::string simple = "nonpast|declarative|simple|assertive|affirmative";
    const std::pair<std::string, Strings> cases[] = {
        {"明日行きます。", {simple}},
        {"書き、読む", {simple, simple}},
        {"書き", {}},
        {"行ってください", {"nonpast|imperative|simple|assertive|affirmative"}},
        {"書いて頂けますか", {simple}},
        {"あした", {}},
        {"タクシーで来た", {"past|declarative|simple|assertive|affirmative"}},
        {"東京より、", {}},
        {"座れ", {"nonpast|imperative|simple|assertive|affirmative"}},
        {"彼の忘れ", {}},
        {"x", {}},
        {"", {}},
    };
    for (const auto& [text, signature] : cases) EXPECT_EQ(inflectionAttributeSignature(text), signature) << text;
    const SplitText moratte("書いてもらう");
    EXPECT_FALSE(predicateInflectionMatch(moratte.all(), 1)) << "a te-form before もらう bridges to the request";
}

TEST(DriftGuardText, ContentRolesAndUnitEquivalence) {
    using Roles = std::vector<ContentRole>;
    const std::pair<std::string, Roles> signatures[] = {
        // Sorted by clause, then content, then role (彼 U+5F7C before 本 U+672C).
        {"本を彼に渡す", {{0, "彼", "に"}, {0, "本", "を"}, {0, "渡", ""}}},
        {"彼に本を渡す", {{0, "彼", "に"}, {0, "本", "を"}, {0, "渡", ""}}},
        {"彼を本に渡す", {{0, "彼", "を"}, {0, "本", "に"}, {0, "渡", ""}}},
        {"東京にtomorrow行く", {{0, "tomorrow行", ""}, {0, "東京", "に"}}},
        {"私は¦tomorrow行き", {{0, "tomorrow行", ""}, {0, "私", "は"}}},
        {"行き¦読む", {{0, "行", ""}, {1, "読", ""}}},
        {"東京だ¦行く", {{0, "東京", ""}, {1, "行", ""}}},
        {"tomorrowだ¦行く", {{0, "tomorrow", ""}, {0, "行", ""}}},
        {"それは§", {{0, "それ", "は"}}},
        {"これについて", {{0, "これ", "について"}}},
        {"そうです¦行く", {{0, "そうです", ""}, {1, "行", ""}}},
        {"雨の場合は¦行か", {{0, "行", ""}, {0, "雨", "case"}}},
        {"§¦§", {}},
        {"", {}},
    };
    for (const auto& [text, roles] : signatures) EXPECT_EQ(contentRoleSignature(text), roles) << text;

    EXPECT_TRUE(differsOnlyByOneTopicalization(contentRoleSignature("本を読む"), contentRoleSignature("本は読む")));
    EXPECT_FALSE(differsOnlyByOneTopicalization({{0, "本", "を"}}, {{0, "本", "に"}}));
    EXPECT_TRUE(addsExactlyOneMissingCaseParticle("資料送るください", "資料を送るください"));
    EXPECT_TRUE(addsExactlyOneMissingCaseParticle("時間あったら", "時間があったら"));
    EXPECT_FALSE(addsExactlyOneMissingCaseParticle("資料送るください", "資料は送るください"));
    EXPECT_FALSE(addsExactlyOneMissingCaseParticle("送る", "を送る"));

    const std::tuple<std::string, std::string, bool> units[] = {
        {"明日行きます。", "明日、行きます", true},
        {"資料送ってください", "資料を送ってください", true},
        {"資料を送ってください", "資料送ってください", false},
        {"本を読む", "本は読む", true},
        {"本を読みました", "本は読みます", false},
        {"する", "します", true},
        {"見る", "みる", false},
        {"彼に本を渡す", "彼を本に渡す", false},
        {"行きます", "行きません", true},
        {"。", "えーと", true},
        {"。", "行く", false},
    };
    for (const auto& [a, b, equivalent] : units) EXPECT_EQ(unitsAreEquivalent(a, b), equivalent) << a << " / " << b;
    EXPECT_EQ(simpleInflectionKeys("かく"), (Strings{"かく", "かき"}));
    EXPECT_EQ(simpleInflectionKeys("とる"), (Strings{"とる", "と", "とり"}));
    EXPECT_EQ(simpleInflectionKeys("し"), (Strings{"し", "する", "す"}));
    EXPECT_EQ(simpleInflectionKeys("する"), (Strings{"する", "し", "す", "すり"}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
