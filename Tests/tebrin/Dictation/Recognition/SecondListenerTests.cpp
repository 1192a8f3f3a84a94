#include "tebrin/Dictation/Recognition/SecondListener.h"

#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace SecondListener;

TEST(SecondListener, TakesOnlyTheNarrowCorrectionsItTrusts) {
    struct Case {
        std::string apple, whisper;
        bool whole;
        std::string text, log;
    };
    const Case cases[] = {
        {"明日は行きます。", "明日は行きません。", true, "明日は行きません。",
         "taken 1 (to-negative 1, to-affirmative 0), 1 differing, whole"},
        {"明日は行きません。", "明日は行きます。", true, "明日は行きます。",
         "taken 1 (to-negative 0, to-affirmative 1), 1 differing, whole"},
        // An invitation ("ませんか") is left alone.
        {"行きますか", "行きませんか", true, "行きますか", "taken 0, 1 differing, 1 declined, whole"},
        // The ending begins the platform's text.
        {"ますよね", "ませんよね", true, "ますよね", "taken 0, 1 differing, 1 declined, whole"},
        {"10分です", "十分です", true, "十分です", "taken 1 (to-negative 0, to-affirmative 0, enough 1, counting 0), 1 differing, whole"},
        {"10分後に行く", "十分後に行く", true, "10分後に行く", "taken 0, 1 differing, whole"},
        // Separators are not compared: the readings differ nowhere, and the group is still taken.
        {"1234と数えた", "1、2、3、4と数えた", true, "1、2、3、4と数えた",
         "taken 1 (to-negative 0, to-affirmative 0, enough 0, counting 1), 0 differing, whole"},
        {"1234と数えた", "1、2、3、4と数えた", false, "1234と数えた", "taken 0, 0 differing, tail"},
        {"。、", "はいはい", true, "。、", "refused(too-long), whole"},
        {"はいそうです", "はいはいはいそうです", true, "はいそうです", "refused(repeats), whole"},
        {"今日は晴れです", "全然違う話だよね", true, "今日は晴れです", "refused(unlike), whole"},
        {"明日は行きます", "。、 ", true, "明日は行きます", "refused(empty), whole"},
        // A tail clip matches the end of the platform's reading for free.
        {"昨日は雨でした。明日は行きます。", "明日は行きません。", false, "昨日は雨でした。明日は行きません。",
         "taken 1 (to-negative 1, to-affirmative 0), 1 differing, tail"},
        // Fullwidth letters and spaces do not count as differences.
        {"ＡＢＣ は 行きます", "ABCは行きます", true, "ＡＢＣ は 行きます", "taken 0, 0 differing, whole"},
    };
    for (const Case& c : cases) {
        const Result result = listen(c.apple, c.whisper, c.whole);
        EXPECT_EQ(result.text, c.text) << c.apple << " / " << c.whisper;
        EXPECT_EQ(result.logDescription(), c.log) << c.apple << " / " << c.whisper;
    }
}

TEST(SecondListener, ARefusalOnlyFollowsWhatWasHeard) {
    // Whisper's reading is compared against the heard part only: a tail of a long text.
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "今日も良い天気でした。";
    const Result tail = listen(longText, "今日も良い天気でした。今日も良い天気でした。", false);
    EXPECT_EQ(tail.refusal, std::nullopt) << tail.logDescription();
    EXPECT_EQ(tail.text, longText);
    // Heard whole, a reading much longer than the platform's is not trusted.
    EXPECT_EQ(listen("はい", "今日は本当に良い天気でした", true).refusal, Refusal::tooLong);
    // The table the alignment needs is bounded.
    const std::string huge(3000, 'a');
    EXPECT_EQ(listen(huge, std::string(1000, 'a'), false).refusal, Refusal::tooLong);
}

TEST(SecondListener, GroupsNumbersAndAlignsByInsertionsAndDeletions) {
    const auto groups = numberGroups(TranscriberText::characters("1,000と1、2、3 と ４５"));
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].numbers, (std::vector<std::string>{"1"}));
    EXPECT_EQ(groups[1].numbers, (std::vector<std::string>{"000"}));
    EXPECT_EQ(groups[2].numbers, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(groups[2].commaSeparated);
    EXPECT_EQ(groups[3].numbers, (std::vector<std::string>{"45"}));

    const Characters a = TranscriberText::characters("abcdef"), w = TranscriberText::characters("cdXf");
    const Alignment free = align(a, w, true);
    EXPECT_EQ(free.appleStart, 2u);
    EXPECT_EQ(free.sameCount, 3u);
    ASSERT_EQ(free.regions.size(), 1u);
    EXPECT_EQ(free.regions[0].appleLow, 4u);
    EXPECT_EQ(free.regions[0].whisperLow, 2u);
    const Alignment whole = align(a, w, false);
    EXPECT_EQ(whole.appleStart, 0u);
    EXPECT_EQ(whole.regions.size(), 2u);

    EXPECT_TRUE(isEnabledFor(nullptr));
    EXPECT_FALSE(isEnabledFor("0"));
    for (const char* on : {"1", "false", ""}) EXPECT_TRUE(isEnabledFor(on)) << on;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
