// Quick Register's model: recent dictations, word segments and spans, the selection and the field
// fix, the clipboard watches, parking, and the registration decision with its undo.
#include "tebrin/Dictation/Dictionary/QuickRegister.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace QuickRegister;
using Pair = VoiceEditDictionary::Pair;
using Caution = VoiceEditDictionary::Caution;

// "資料|の|[構成]" : segments joined by "|", word segments in brackets when asked.
std::string shown(const std::vector<Segment>& list) {
    std::string out;
    for (const Segment& segment : list) out += (out.empty() ? "" : "|") + (segment.isWord ? segment.text : "(" + segment.text + ")");
    return out;
}

std::string shown(const std::optional<Span>& s) {
    return s ? std::to_string(s->first) + "-" + std::to_string(s->last) : "none";
}

TEST(QuickRegisterRecords, NoteKeepsOneRecordPerTextNewestFirstAndAtMostTen) {
    Records records;
    records.note({"一つ目", "一つ目", "ja", 1});
    records.note({"  ", "x", "ja", 2});  // blank: ignored
    records.note({" 一つ目\n", "ひとつめ", "ja", 3});
    ASSERT_EQ(records.items.size(), 1u);
    EXPECT_EQ(records.items[0].replaced, "ひとつめ");
    EXPECT_EQ(records.record("一つ目 ")->date, 3);
    for (int i = 0; i < 11; ++i) records.note({"text " + std::to_string(i), "", "en", 10.0 + i});
    ASSERT_EQ(records.items.size(), 10u);
    EXPECT_EQ(records.items.front().final, "text 10");
    EXPECT_EQ(records.items.back().final, "text 1");
    EXPECT_EQ(records.record("一つ目"), nullptr);
}

TEST(QuickRegisterItems, HistoryAndRecordsMergeNewestFirstUpToFifty) {
    Records records;
    records.note({"only a record", "only a record", "en", 50});
    records.note({"both", "boss", "ja", 5});
    const auto list = items({{"both ", 40}, {"history only", 30}, {"", 60}, {"both", 10}}, records);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Item{"only a record", 50, "only a record", "en"}));
    EXPECT_EQ(list[1], (Item{"both", 40, "boss", "ja"}));  // the history's date, the record's text
    EXPECT_EQ(list[2], (Item{"history only", 30, std::nullopt, std::nullopt}));

    std::vector<std::pair<std::string, double>> sixty;
    for (int i = 0; i < 60; ++i) sixty.emplace_back("dictation " + std::to_string(i), 1000.0 - i);
    const auto fifty = items(sixty, {});
    ASSERT_EQ(fifty.size(), 50u);
    EXPECT_EQ(fifty.back().text, "dictation 49");
}

TEST(QuickRegisterSegments, CoverTheTextInOrderWithWordsMarked) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"資料の構成をお願いします", "資料|の|構成|を|お願い|し|ます"},
        {"  hello, world  ", "(  )|hello|(,)|( )|world|(  )"},
        {"今日は。", "今日|は|(。)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto list = segments(c.text);
        EXPECT_EQ(shown(list), c.expected) << c.text;
        std::string joined;
        int64_t at = 0;
        for (const Segment& segment : list) {
            joined += segment.text;
            EXPECT_EQ(segment.range.location, at);
            at = segment.range.end();
        }
        EXPECT_EQ(joined, c.text);
    }
}

TEST(QuickRegisterSpans, FindCoverStepAndGrow) {
    const auto list = segments("資料の構成をお願いします");  // 資料|の|構成|を|お願い|し|ます
    EXPECT_EQ(shown(span("構成", list)), "2-2");
    EXPECT_EQ(shown(span(" の構成 ", list)), "1-2");  // two segments
    EXPECT_EQ(shown(span("成を", list)), "none");      // starts inside a segment
    EXPECT_EQ(shown(span("  ", list)), "none");
    EXPECT_EQ(text({2, 4}, list), "構成をお願い");
    EXPECT_EQ(text({2, 9}, list), "");

    EXPECT_EQ(shown(covered({3, 1}, list)), "2-2");  // 構 of 構成
    EXPECT_EQ(shown(covered({1, 3}, list)), "0-2");
    EXPECT_EQ(shown(covered({12, 0}, list)), "none");

    EXPECT_EQ(neighbour(-1, 1, list), 0u);
    EXPECT_EQ(neighbour(int64_t(list.size()), -1, list), list.size() - 1);
    EXPECT_EQ(neighbour(6, 1, list), std::nullopt);

    EXPECT_EQ(extend({2, 2}, 1, list), (Span{2, 3}));
    EXPECT_EQ(extend({2, 2}, -1, list), (Span{1, 2}));
    EXPECT_EQ(extend({0, 0}, -1, list), (Span{0, 0}));  // nothing before

    const auto lines = segments("一行目\n二行目");
    const auto first = span("一行目", lines);
    ASSERT_TRUE(first);
    EXPECT_EQ(extend(*first, 1, lines), *first);  // never across a line break
    const auto longWords = segments("abcdefghij klmnopqrst uvw");
    EXPECT_EQ(extend({0, 0}, 1, longWords), (Span{0, 0}));  // 21 characters: kept as it was
    EXPECT_EQ(extend({2, 2}, 1, longWords), (Span{2, 4}));
}

TEST(QuickRegisterPicked, FindsTheSelectionByPositionElseByText) {
    const std::vector<std::string> texts = {"会議の資料です", "資料の構成をお願いします"};
    const struct {
        const char* name;
        Field field;
        std::optional<Picked> expected;
    } cases[] = {
        {"no selection", Field{std::nullopt, std::string("資料の構成"), Range{0, 0}}, std::nullopt},
        {"a full stop trimmed, by text: the first dictation that holds it", Field{std::string("資料。"), std::nullopt, std::nullopt},
         Picked{0, {2, 2}, Picked::Method::text}},
        {"by position: the dictation that holds the place of the selection",
         Field{std::string("資料"), std::string("会議の資料です。資料の構成をお願いします"), Range{8, 2}},
         Picked{1, {0, 0}, Picked::Method::position}},
        {"the value's text at the range", Field{std::nullopt, std::string("資料の構成をお願いします"), Range{3, 2}},
         Picked{1, {2, 2}, Picked::Method::position}},
        {"21 characters", Field{std::string("abcdefghijklmnopqrstu"), std::nullopt, std::nullopt}, std::nullopt},
        {"in no dictation", Field{std::string("天気"), std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(picked(c.field, texts), c.expected) << c.name;
    EXPECT_EQ(picked(std::nullopt, texts), std::nullopt);
    EXPECT_EQ((Field{std::string(" \n"), std::string("abc"), Range{1, 5}}.selection()), std::nullopt);  // range past the end
}

TEST(QuickRegisterFieldFix, FindsTheOneWordFixedNearestTheCaret) {
    const std::string dictated = "明日の会議の構成を確認します";
    const std::string fixedOnce = "明日の会議の校正を確認します";
    const struct {
        const char* name;
        std::string value;
        std::optional<int64_t> caret;
        std::optional<Pair> expected;
    } cases[] = {
        {"the fix inside other text", "メモ: " + fixedOnce + " 以上", std::nullopt, Pair{"校正", "構成"}},
        {"the whole value, nothing else changed", fixedOnce, 3, Pair{"校正", "構成"}},
        {"untouched", dictated, 3, std::nullopt},
        {"two words changed", "明後日の会議の校正を確認します", std::nullopt, std::nullopt},
        {"the copy nearest the caret wins", dictated + "\n" + "明日の会議の公正を確認します", 20, Pair{"公正", "構成"}},
        {"the earlier copy near the caret", "明日の会議の公正を確認します\n" + fixedOnce, 2, Pair{"公正", "構成"}},
        {"without a caret the last copy", "明日の会議の公正を確認します\n" + fixedOnce, std::nullopt, Pair{"校正", "構成"}},
        {"empty value", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldFix(dictated, c.value, c.caret), c.expected) << c.name;
    EXPECT_EQ(candidateSpans("abc", "xabcx abxc"), (std::vector<Range>{{1, 3}, {1, 9}, {6, 4}}));  // one-character anchors
    EXPECT_TRUE(candidateSpans("a", "aaa").empty());
}

TEST(QuickRegisterClipboard, OwnWritesAndCopiesDecideWhetherTheUserCopied) {
    ClipboardSince since = ClipboardSince::from(10);
    EXPECT_EQ(since.changed(10), false);
    since.followOwnWrite(11, true);  // a dictation pasted right after
    EXPECT_EQ(since, (ClipboardSince{11, false}));
    EXPECT_EQ(since.changed(11), false);
    EXPECT_EQ(since.changed(12), true);  // someone else wrote
    since.followOwnWrite(13, true);       // skipped a count: the user copied between
    EXPECT_EQ(since, (ClipboardSince{11, true}));
    ClipboardSince copied = ClipboardSince::from(5);
    copied.followOwnWrite(6, false);  // our own copy of a row counts as the user's
    EXPECT_EQ(copied.changed(6), true);
    EXPECT_EQ(ClipboardSince{}.changed(3), std::nullopt);
}

TEST(QuickRegisterClipboard, CopiedWordIsOneCleanShortWordTheUserCopied) {
    const struct {
        std::optional<std::string> copied;
        std::optional<bool> changed;
        std::optional<std::string> expected;
    } cases[] = {
        {" 校正\t", true, "校正"},
        {"校正", false, std::nullopt},
        {"校正", std::nullopt, std::nullopt},
        {"校正です。", true, std::nullopt},
        {"one, two", true, std::nullopt},
        {"abcdefghijklmnopqrstu", true, std::nullopt},
        {"一行目\n二行目", true, std::nullopt},
        {"AKIAIOSFODNN7EXAMPLE", true, std::nullopt},  // a credential never shows
        {std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(copiedWord(c.copied, c.changed), c.expected) << c.copied.value_or("(none)");
}

std::string shown(const std::variant<Registration, Refusal>& decided) {
    if (const auto* refusal = std::get_if<Refusal>(&decided))
        return *refusal == Refusal::incomplete ? "incomplete" : *refusal == Refusal::same ? "same" : "notAWord";
    const Registration& r = std::get<Registration>(decided);
    std::string out = r.replacing ? "rule" : "hint";
    if (std::holds_alternative<VoiceEditDictionary::Add>(r.plan)) out += " add";
    if (const auto* u = std::get_if<VoiceEditDictionary::Update>(&r.plan)) out += " update " + std::to_string(u->index);
    if (const auto* e = std::get_if<VoiceEditDictionary::Existing>(&r.plan)) out += " existing " + std::to_string(e->index);
    if (r.hintOnly) {
        if (const auto* taken = std::get_if<MisheardTaken>(&*r.hintOnly)) out += " taken:" + taken->other;
        if (std::holds_alternative<NotTheRecognizers>(*r.hintOnly)) out += " notTheRecognizers";
        if (std::holds_alternative<CautionHint>(*r.hintOnly)) out += " caution";
    }
    if (r.unchanged) out += *r.unchanged == Unchanged::ruleAlready ? " ruleAlready" : " hintAlready";
    if (r.optInCaution) out += " optIn";
    return out;
}

TEST(QuickRegisterRegistration, DecidesRuleHintOrRefusal) {
    const std::vector<DictionaryEntry> entries = {
        {"構成", "こうせい", true},  // a rule for another word
        {"校正", "", true},          // a hint
        {"議事録", "ぎじろく", false},
        {"Varnoli", "barnoli", true},
    };
    const struct {
        const char* misheard;
        const char* correct;
        std::optional<Caution> caution;
        bool optIn;
        const char* expected;
    } cases[] = {
        {"構成", " ", std::nullopt, false, "incomplete"},
        {"きじろく", "キジロク", std::nullopt, false, "same"},
        {"構成", "abcdefghijklmnopqrstu", std::nullopt, false, "notAWord"},
        {"構成", "校正、", std::nullopt, false, "notAWord"},
        {"構成", "#校正", std::nullopt, false, "notAWord"},  // the file would read it as a comment
        {"構成", "校正", std::nullopt, false, "rule update 1"},
        {"こうせい", "校正", std::nullopt, false, "hint existing 1 taken:構成 hintAlready"},
        {"構成", "校正", Caution::madeByVoiceEdit, true, "hint existing 1 notTheRecognizers hintAlready"},
        {"公正", "こうせい", Caution::shortHiragana, false, "hint add caution optIn"},
        {"公正", "こうせい", Caution::shortHiragana, true, "rule add optIn"},
        {"ぎじろく", "議事録", std::nullopt, false, "rule update 2"},  // a disabled row enabled
        {"barnoli", "Varnoli", std::nullopt, false, "rule existing 3 ruleAlready"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(registration(c.misheard, c.correct, entries, c.caution, c.optIn)), c.expected)
            << c.misheard << " -> " << c.correct;
}

TEST(QuickRegisterRegistration, RevertTakesBackOnlyTheRowItWrote) {
    const std::vector<DictionaryEntry> before = {{"議事録", "ぎじろく", false}};
    const DictionaryEntry added{"校正", "構成", true};
    const VoiceEditDictionary::Plan add = VoiceEditDictionary::Add{added};
    EXPECT_EQ(revert(add, before, {before[0], added, added}), (std::vector<DictionaryEntry>{before[0], added}));
    EXPECT_EQ(revert(add, before, before), std::nullopt);
    const VoiceEditDictionary::Plan update = VoiceEditDictionary::Update{0, {"議事録", "ぎじろく", true}};
    EXPECT_EQ(revert(update, before, {{"議事録", "ぎじろく", true}}), before);
    EXPECT_EQ(revert(update, before, {{"議事録", "ぎじろぐ", true}}), std::nullopt);  // changed since
    EXPECT_EQ(revert(VoiceEditDictionary::Existing{0}, before, before), std::nullopt);
}

TEST(QuickRegisterRegistration, CautionPrefersVoiceEditThenTheRecognizersText) {
    VoiceEditDictionary::Produced produced;
    produced.note("校正", 100);
    EXPECT_EQ(caution("校正", produced, 110, std::string("別の文")), Caution::madeByVoiceEdit);
    EXPECT_EQ(caution("構成", produced, 110, std::string("別の文")), Caution::notFromRecognizer);
    EXPECT_EQ(caution("構成", produced, 110, std::string("資料の構成")), std::nullopt);
    EXPECT_EQ(caution("こうせい", produced, 110, std::nullopt), Caution::shortHiragana);
}

TEST(QuickRegisterParking, TakeResumesWithinSixHundredSeconds) {
    const Parked parked{"資料の構成をお願いします", Span{2, 2}, "", true, 1000};
    const struct {
        const char* name;
        double now;
        std::optional<std::string> selection;
        bool resumes, stays;
    } cases[] = {
        {"at 600 seconds", 1600, std::nullopt, true, true},
        {"at 601 seconds", 1601, std::nullopt, false, false},
        {"parked in the future", 999, std::nullopt, false, false},
        {"a selection starts anew", 1010, std::string("資料"), false, true},
        {"a blank selection", 1010, std::string(" "), true, true},
    };
    for (const auto& c : cases) {
        ParkedSlot slot{parked};
        const auto taken = slot.take(c.now, c.selection, std::string("校正"));
        EXPECT_EQ(taken.has_value(), c.resumes) << c.name;
        EXPECT_EQ(slot.parked.has_value(), c.stays) << c.name;
        if (taken) {
            EXPECT_EQ(taken->second, (Resume{Span{2, 2}, "校正", true, "校正"})) << c.name;  // blank spelling: the copy
        }
    }
    ParkedSlot typed{Parked{"x", Span{0, 0}, "手で", false, 0}};
    EXPECT_EQ(typed.take(1, std::nullopt, std::nullopt)->second, (Resume{Span{0, 0}, "手で", false, std::nullopt}));
    EXPECT_EQ(ParkedSlot{}.take(1, std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
