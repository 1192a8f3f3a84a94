// The mends of the platform recogniser's Japanese text, each on its own table.
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Rules/AmountRegroup.h"
#include "tebrin/Dictation/Rules/EnoughNotTenMinutes.h"
#include "tebrin/Dictation/Rules/MixedNumerals.h"
#include "tebrin/Dictation/Rules/PauseFullStop.h"
#include "tebrin/Dictation/Rules/RunOnSentence.h"
#include "tebrin/Dictation/Rules/VagueAmount.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// A table row shared by the rules that report a single number; count is how many places were
// changed, and 0 goes with a text that comes back as it was.
struct Mend {
    std::string text, expected;
    int count;
};

TEST(AmountRegroup, SpacingAroundDigitsAndBeforeQuestionMarks) {
    // A space goes only where a digit meets Japanese text, or before a question mark that follows
    // Japanese or a digit. Spaces at the edges, before Latin words and between two Japanese words
    // stay. Tabs and the ideographic space count as spacing, but a line break does not, so 第 and 3
    // on separate lines are not joined.
    const std::pair<std::string, std::string> cases[] = {
        {"第 3 章", "第3章"},         {"今日 は", "今日 は"},        {"本当 ？", "本当？"},
        {"OK ?", "OK ?"},             {"本当 ?", "本当?"},           {"3 ?", "3?"},
        {" 3 月 ", " 3月 "},          {"値段は ３ 万", "値段は３万"}, {"第\u3000\t3章", "第3章"},
        {"3 apples", "3 apples"},     {"", ""},                     {"第 \r\n 3", "第 \r\n 3"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(AmountRegroup::tightenJapaneseSpacing(text), expected) << text;
}

TEST(AmountRegroup, BrokenGroupingAndItsRepairFromASecondReading) {
    // A number is broken when a group after a comma has not exactly three digits, as in 1,0000, or
    // when the group before the first comma has more than three, as in 1000,000. It counts once
    // however many groups are wrong. A comma with no digit after it is punctuation, and decimals
    // are not groups.
    const std::pair<std::string, int> counts[] = {{"1,0000円", 1}, {"1,000円", 0}, {"1000円", 0}, {"3.14", 0},
                                                  {"12,34.5", 1},  {"1,2", 1},     {"1,", 0},      {"1.", 0},
                                                  {"10,00と1000,000と1,00.5", 3}, {"12,345,678と999.5", 0}};
    for (const auto& [text, broken] : counts) EXPECT_EQ(AmountRegroup::brokenCount(text), broken) << text;

    using Kind = AmountRegroup::Outcome::Kind;
    struct Case {
        std::string first, second, text;
        AmountRegroup::Outcome outcome;
        std::string log;
    };
    // Numbers are matched by position, so both readings must hold equally many; otherwise the
    // first reading is kept whole. The two figures in an outcome are the broken and the replaced
    // numbers, except for countsDiffer, where they are the numbers in the first and the second
    // reading: 2 and 3 in that row. A number broken in both readings keeps its first form.
    const Case cases[] = {
        {"1,0000円と2,00円", "10,000円と200円", "10,000円と200円", {Kind::replacedAll, 2, 2}, "2 broken, replaced 2"},
        {"1,0000円と2,00円", "10,000円と2,00円", "10,000円と2,00円", {Kind::replacedSome, 2, 1},
         "2 broken, replaced 1, kept 1 that the second reading also had broken"},
        {"1,0000円と2,00円", "1万円と2円と3円", "1,0000円と2,00円", {Kind::countsDiffer, 2, 3},
         "kept the first reading: it has 2 numbers, the second 3"},
        {"1,0000円", "1,00,00円", "1,0000円", {Kind::allBrokenInSecond, 1, 0},
         "kept the first reading: all 1 broken numbers were broken in the second reading too"},
        {"1,000円", "1000円", "1,000円", {Kind::noBrokenGrouping, 0, 0}, "no broken grouping"},
    };
    for (const Case& c : cases) {
        auto repaired = AmountRegroup::repair(c.first, c.second);
        EXPECT_EQ(repaired.text, c.text) << c.first;
        EXPECT_EQ(repaired.outcome, c.outcome) << c.first;
        EXPECT_EQ(repaired.outcome.logDescription(), c.log) << c.first;
    }
}

TEST(RunOnSentence, AFullStopWhereAPoliteEndOrKanaRunsOn) {
    // A stop is added only where the ending really closes a clause. かな inside ゆたかな or かなり is part
    // of a word, です before が continues the sentence, and です at the very start has nothing to end.
    // An ending that already has its stop is not counted, so the last row counts 1 for its two
    // endings.
    const Mend cases[] = {
        {"今日は晴れです明日は雨です", "今日は晴れです。明日は雨です", 1},
        {"行くかな明日", "行くかな。明日", 1},
        {"行く。かな明日", "行く。かな。明日", 1},
        {"ゆたかな国", "ゆたかな国", 0},
        {"あたたかな日", "あたたかな日", 0},
        {"行くかなり", "行くかなり", 0},
        {"そうですが場合", "そうですが場合", 0},
        {"できません場合は", "できません場合は", 0},
        {"雨です時間", "雨です。時間", 1},
        {"です時間", "です時間", 0},
        {"雨でした次に晴れでしょう。", "雨でした。次に晴れでしょう。", 1},
    };
    for (const Mend& c : cases) {
        auto result = RunOnSentence::mend(c.text);
        EXPECT_EQ(result.text, c.expected) << c.text;
        EXPECT_EQ(result.count, c.count) << c.text;
    }
}

TEST(PauseFullStop, DropsOrTurnsIntoACommaTheStopsOfAPause) {
    struct Case {
        std::string text, expected;
        int dropped, commas;
    };
    // A stop before a closing particle is dropped, but only if the particle ends its sentence or
    // line: ね followed by a comma keeps it. After a form that leads on, such as たら, が, を or ば, the
    // stop becomes a comma. しなければ, どうしても and なんでも keep theirs although 行けば and 読んでも do not, and so
    // does は.
    const Case cases[] = {
        {"そうです。ね", "そうですね", 1, 0},
        {"そうです。よね！", "そうですよね！", 1, 0},
        {"そうです。ねー\n次", "そうですねー\n次", 1, 0},
        {"そうです。か  ", "そうですか  ", 1, 0},
        {"そうです。ね、それで", "そうです。ね、それで", 0, 0},
        {"行ったら。次は", "行ったら、次は", 0, 1},
        {"雨が。降る", "雨が、降る", 0, 1},
        {"本を。読む", "本を、読む", 0, 1},
        {"今日は。いい天気", "今日は。いい天気", 0, 0},
        {"しなければ。そう", "しなければ。そう", 0, 0},
        {"行けば。いい", "行けば、いい", 0, 1},
        {"どうしても。行く", "どうしても。行く", 0, 0},
        {"読んでも。いい", "読んでも、いい", 0, 1},
        {"なんでも。いい", "なんでも。いい", 0, 0},
        {"食べても。いい", "食べても、いい", 0, 1},
        {"言われても。困る", "言われても。困る", 0, 0},
        {"終わる。", "終わる。", 0, 0},
        {"（注）。次", "（注）。次", 0, 0},
        {"。次", "。次", 0, 0},
    };
    for (const Case& c : cases) {
        auto result = PauseFullStop::mend(c.text);
        EXPECT_EQ(result.text, c.expected) << c.text;
        EXPECT_EQ(result.dropped, c.dropped) << c.text;
        EXPECT_EQ(result.commas, c.commas) << c.text;
    }
}

TEST(MixedNumerals, HalfKanjiNumbersInDigits) {
    // The digits are added to the kanji part, so 三千500 is 3000 + 500 = 3500. They must fit below
    // the last kanji unit: 千5000 does not, and neither does 二百五5, where the ones are already
    // taken. A leading zero, digit grouping, a digit in front, or units that do not fall, as in
    // 十百, also leave the text alone.
    const Mend cases[] = {
        {"三千500円", "3500円", 1}, {"二百5", "205", 1},       {"十5人", "15人", 1},
        {"千50", "1050", 1},        {"千5000", "千5000", 0},   {"三千05", "三千05", 0},
        {"三千50,000円", "三千50,000円", 0},                   {"三千円", "三千円", 0},
        {"5三千500", "5三千500", 0}, {"一2", "一2", 0},         {"二百五5", "二百五5", 0},
        {"十百5", "十百5", 0},       {"〇百5", "〇百5", 0},     {"二千三百4と十1", "2304と11", 2},
    };
    for (const Mend& c : cases) {
        auto result = MixedNumerals::mend(c.text);
        EXPECT_EQ(result.text, c.expected) << c.text;
        EXPECT_EQ(result.count, c.count) << c.text;
    }
}

TEST(EnoughNotTenMinutes, TenMinutesThatMeantEnough) {
    // Both sides decide. What follows must suit "enough", as に理解 or な時間 does, and what stands in
    // front must not make it a time, as あと, 3時 or a further digit does. After の it depends on the
    // continuation: 彼の10分な becomes 十分な, while 会議の10分に stays minutes.
    const Mend cases[] = {
        {"10分に理解した", "十分に理解した", 1},
        {"10分な時間", "十分な時間", 1},
        {"10分なご説明", "十分なご説明", 1},
        {"10分すぎるほど", "十分すぎるほど", 1},
        {"10分間に合う", "十分間に合う", 1},
        {"あと10分に出発", "あと10分に出発", 0},
        {"3時10分に理解", "3時10分に理解", 0},
        {"110分に理解", "110分に理解", 0},
        {"10分過ぎる頃", "10分過ぎる頃", 0},
        {"彼の10分な説明", "彼の十分な説明", 1},
        {"会議の10分に理解", "会議の10分に理解", 0},
        {"１０分注意", "十分注意", 1},
        {"10分", "10分", 0},
        {"10分にご飯", "10分にご飯", 0},
    };
    for (const Mend& c : cases) {
        auto result = EnoughNotTenMinutes::mend(c.text);
        EXPECT_EQ(result.text, c.expected) << c.text;
        EXPECT_EQ(result.count, c.count) << c.text;
    }
    const CharacterList characters = SplitText("約10分").all();
    // The index is where the number starts: at 1 it has 約 in front, which marks a time, and at 0
    // nothing precedes it.
    EXPECT_TRUE(EnoughNotTenMinutes::measuresTime(characters, 1));
    EXPECT_FALSE(EnoughNotTenMinutes::measuresTime(characters, 0));
}

TEST(VagueAmount, EachStepOnItsOwnAndTogether) {
    using Step = std::pair<std::string, int> (*)(const std::string&);
    struct Case {
        Step step;
        std::string text, expected;
    };
    // Steps run one at a time here, so the results still mix digits and kanji. 1数千 and 10数千 both
    // mean ten thousand and some thousands, hence 1万数千. 3000数千 cannot be right, as thousands
    // follow thousands, and becomes 3万数千, but 3000数百 is sound and stays. The 数 of 人数 or 数字 is part
    // of a word and not a vague amount.
    const Case steps[] = {
        {VagueAmount::restoringDroppedMan, "1数千円", "1万数千円"},
        {VagueAmount::restoringDroppedMan, "10数千円", "1万数千円"},
        {VagueAmount::restoringDroppedMan, "1数000円", "1万数千円"},
        {VagueAmount::restoringDroppedMan, "1何千円", "1万何千円"},
        {VagueAmount::restoringDroppedMan, "10何千円", "10何千円"},
        {VagueAmount::restoringDroppedMan, "21数千円", "21数千円"},
        {VagueAmount::restoringDroppedMan, "1数千万円", "1数千万円"},
        {VagueAmount::restoringDroppedMan, "x1数千円", "x1数千円"},
        {VagueAmount::restoringUnits, "数00人", "数千人"},
        {VagueAmount::restoringUnits, "数十00人", "数十万人"},
        {VagueAmount::restoringUnits, "何000円", "何万円"},
        {VagueAmount::restoringUnits, "数0,000人", "数万人"},
        {VagueAmount::restoringUnits, "人数1000人", "人数1000人"},
        {VagueAmount::restoringUnits, "何人何1000人", "何人何万人"},
        {VagueAmount::restoringUnits, "数万数00人", "数万数千人"},
        {VagueAmount::restoringUnits, "数千数00", "数千数"},
        {VagueAmount::restoringMan, "30000数千円", "3万数千円"},
        {VagueAmount::restoringMan, "3000数千円", "3万数千円"},
        {VagueAmount::restoringMan, "3000数百円", "3000数百円"},
        {VagueAmount::restoringMan, "1234567890数千", "1234567890数千"},
        {VagueAmount::spellingInKanji, "20数人", "二十数人"},
        {VagueAmount::spellingInKanji, "数10万人", "数十万人"},
        {VagueAmount::spellingInKanji, "数1千", "数千"},
        {VagueAmount::spellingInKanji, "数字の3", "数字の3"},
        {VagueAmount::spellingInKanji, "5数人", "5数人"},
        {VagueAmount::spellingInKanji, "何100", "何100"},
        {VagueAmount::spellingInKanji, "20数字", "20数字"},
        {VagueAmount::spellingInKanji, "1.20数人", "1.20数人"},
    };
    // Only the text is compared; the counts are checked through mend below.
    for (const Case& c : steps) EXPECT_EQ(c.step(c.text).first, c.expected) << c.text;

    struct Whole {
        std::string text, expected;
        int restored, inKanji;
    };
    // The steps build on each other: 1数千円 becomes 1万数千円 and then 一万数千円, one restoration and one
    // spelling in kanji. 3000数百円 lacks nothing and is only respelled, so restored stays 0. A
    // number without 数 or 何 is left alone, even with broken grouping.
    const Whole whole[] = {
        {"1数千円", "一万数千円", 1, 1},   {"30000数千円", "三万数千円", 1, 1}, {"数00人", "数千人", 1, 0},
        {"3000数百円", "三千数百円", 0, 1}, {"1,0000円", "1,0000円", 0, 0},   {"何人", "何人", 0, 0},
    };
    for (const Whole& w : whole) {
        auto result = VagueAmount::mend(w.text);
        EXPECT_EQ(result.text, w.expected) << w.text;
        EXPECT_EQ(result.restored, w.restored) << w.text;
        EXPECT_EQ(result.inKanji, w.inKanji) << w.text;
    }
    EXPECT_EQ(VagueAmount::kanji(1234), "千二百三十四");
    EXPECT_EQ(VagueAmount::kanji(20), "二十");
    // No 一 is written before 千, 百 or 十, although the rows above do write 一万.
    EXPECT_EQ(VagueAmount::kanji(1000), "千");
    EXPECT_EQ(VagueAmount::kanji(0), "〇");
}

TEST(VagueAmount, MarkersAndTheCheckOfAFormatting) {
    using Markers = std::vector<std::string>;
    EXPECT_EQ(VagueAmount::markers("数百人と何十人"), (Markers{"数百", "何十"}));
    EXPECT_EQ(VagueAmount::markers("人数は10人"), Markers{});
    EXPECT_EQ(VagueAmount::markers("人数十人"), Markers{});
    // There is one entry for each 数 or 何, and it holds the whole run of numerals, so a run with
    // two of them appears twice.
    EXPECT_EQ(VagueAmount::markers("何百何十"), (Markers{"何百何十", "何百何十"}));
    EXPECT_EQ(VagueAmount::markers("２数人"), (Markers{"２数"}));
    // The result is the vague number that the formatted text no longer contains, here 数百.
    // Rewording around it is fine, and 百 alone is not vague, so losing it reports nothing.
    EXPECT_EQ(VagueAmount::droppedVagueNumber("数百人が来た", "たくさんの人が来た"), "数百");
    EXPECT_EQ(VagueAmount::droppedVagueNumber("数百人が来た", "数百人が来ました"), std::nullopt);
    EXPECT_EQ(VagueAmount::droppedVagueNumber("百人が来た", "人が来た"), std::nullopt);
}

TEST(RecognizerMends, LongAndHostileTextsTakeLinearTime) {
    std::string vague, tens, stops, kana;
    for (int i = 0; i < 40000; ++i) {
        vague += "数00";
        tens += "十";
        stops += "そうです。ね。";
        kana += "かな";
    }
    // The whole input is one unbroken run of numerals, so the marker reported as missing is as
    // long as the text.
    EXPECT_EQ(VagueAmount::droppedVagueNumber(vague, "").value_or("").size(), vague.size());
    const std::string mended = VagueAmount::mend(vague).text;
    // SplitText counts characters and not bytes: each 数00 shrinks to 数 and one unit, two
    // characters.
    EXPECT_EQ(SplitText(mended).size(), 40000u * 2);
    EXPECT_EQ(MixedNumerals::mend(tens + "5").text, tens + "5");
    // Each repetition loses the stop before ね and keeps the one after it, which makes one drop per
    // round.
    EXPECT_EQ(PauseFullStop::mend(stops).dropped, 40000);
    EXPECT_EQ(RunOnSentence::mend(kana).count, 0);
    // A first group of 200000 digits is still one number, so it counts as broken once.
    EXPECT_EQ(AmountRegroup::brokenCount(std::string(200000, '1') + ",2"), 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
