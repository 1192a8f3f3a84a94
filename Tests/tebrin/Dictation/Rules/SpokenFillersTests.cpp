/*
 * Runs tables of Japanese sentences through the three functions that take hesitation words out of
 * a transcript, and compares the results exactly, spaces and line feeds included. The last test
 * pins the word table by position.
 */
#include "tebrin/Dictation/Rules/SpokenFillers.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Cases = std::vector<std::pair<std::string, std::string>>;

// A filler goes together with the comma after it, but a transcript made of nothing else is kept,
// as with えーと、 alone. The text before it can decide too: あの、 goes after 東京, while その、 stays after
// 見た.
TEST(SpokenFillers, RuleStrippingRemovesFillersWhereTheyCannotBeWords) {
    const Cases cases = {
        {"えーと、明日は雨です。", "明日は雨です。"},
        {"明日は、えーと、雨です。", "明日は、雨です。"},
        {"えーと。明日です", "明日です"},
        {"それはえー。", "それは。"},
        {"えーと", "えーと"},
        {"えーと、", "えーと、"},
        {"えーと！", "えーと！"},
        {"えーっと", "えーっと"},
        {"あの、すみません", "すみません"},
        {"東京あの、", "東京"},
        {"見たその、本", "見たその、本"},
        {"あの人", "あの人"},
        {"その本", "その本"},
        {"えー！本当に", "えー！本当に"},
        {"あー…そうか", "あー…そうか"},
        {"えーすごい", "すごい"},
        {"なんか、変です", "なんか、変です"},
        {"今日はえーと雨", "今日はえーと雨"},
        {"はい。\n  えっと次は", "はい。\n  次は"},
        {"はい、、えっと、、。次", "はい。次"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SpokenFillers::ruleStripped(text), expected) << text;
}

// The leading pass also takes なんか, which the rule pass above leaves alone, and repeats until a
// real word comes: three fillers fall before 本題です. A doubled まあ counts as a word and stays.
TEST(SpokenFillers, LeadingFillersAndSentenceInitialMaa) {
    const Cases leading = {
        {"なんか、変です", "変です"},
        {"  えーと、あの、まあ、本題です", "本題です"},
        {"まあまあです", "まあまあです"},
        {"あの人", "あの人"},
        {"まあ本題", "本題"},
    };
    for (const auto& [text, expected] : leading) EXPECT_EQ(SpokenFillers::strippingLeading(text), expected) << text;
    const Cases maa = {
        {"まあ、いいです。まあいいか", "いいです。いいか"},
        {"それはまあいい", "それはまあいい"},
        {"まあまあです", "まあまあです"},
        {"はい\n  まあ、次", "はい\n  次"},
    };
    for (const auto& [text, expected] : maa) EXPECT_EQ(SpokenFillers::withoutSentenceInitialMaa(text), expected) << text;
}

// A word added above あの would move it from index 7 and fail here.
TEST(SpokenFillers, TheTableKeepsItsOrder) {
    ASSERT_EQ(SpokenFillers::entries().size(), 13u);
    EXPECT_EQ(SpokenFillers::entries().front().word, "えーっと");
    EXPECT_EQ(SpokenFillers::entries()[7].word, "あの");
    EXPECT_EQ(SpokenFillers::entries()[7].kind, SpokenFillers::Kind::beforeComma);
    EXPECT_TRUE(SpokenFillers::keptByRules("なんか"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
