// The dictionary review: one case per kind of finding, the order of the findings, the hint that
// only stays in the whisper prompt, and the application of chosen fixes.
#include "tebrin/Dictation/Dictionary/DictionaryReview.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace DictionaryReview;
using Entries = std::vector<DictionaryEntry>;

// Entries are enabled unless told otherwise, so the disabled ones in the tables are marked by this
// helper.
DictionaryEntry off(std::string correct, std::string misheard) { return {std::move(correct), std::move(misheard), false}; }
DictionaryDocument documentOf(Entries entries) { return {{"# words"}, std::move(entries)}; }

// The tables give entries, and row numbers in findings and edits are positions in that list. Each
// case must produce exactly one finding, so a row caught by one check must not be reported again
// by another.
TEST(DictionaryReview, EachKindIsFoundWithItsRowsAndOptions) {
    struct Case {
        const char* name;
        Entries entries;
        Finding expected;
    };
    // The proposed fix depends on the neighbouring rows. In the clash, rows 0, 1 and 3 share a
    // misreading once kana are folded, and each option keeps one of them, while とーきょー in row 2 is
    // another misreading. "Golang" contains its own misreading "Go" and would become "Golanglang",
    // so a guard row that maps the word to itself is inserted. A bitten hint can be turned into
    // that guard, but a rule's row already holds a misreading and needs an extra row.
    const Case cases[] = {
        {"two identical rows", {{"Ubuntu", "ウブントゥ"}, {"Ubuntu", "ウブントゥ"}},
         {Kind::exactDuplicate, {0, 1}, {}, {{"", {Edit::remove(1)}}}}},
        {"two identical hints", {{"東京", ""}, {"東京", ""}}, {Kind::exactDuplicate, {0, 1}, {}, {{"", {Edit::remove(1)}}}}},
        {"disabled copy first", {off("東京", "とうきょう"), {"東京", "とうきょう"}},
         {Kind::enabledAndDisabled, {0, 1}, {}, {{"", {Edit::remove(0)}}}}},
        {"all copies disabled", {off("a", "b"), off("a", "b"), off("a", "b")},
         {Kind::exactDuplicate, {0, 1, 2}, {}, {{"", {Edit::remove(1), Edit::remove(2)}}}}},
        {"hint a rule yields", {{"東京", ""}, {"東京", "とうきょう"}}, {Kind::redundantHint, {0}, {}, {{"", {Edit::remove(0)}}}}},
        {"katakana and hiragana misreading", {{"スラック", "すらっく"}, {"スラック", "スラック"}},
         {Kind::kanaDuplicate, {0, 1}, {}, {{"", {Edit::remove(1)}}}}},
        {"guard nothing rewrites", {{"abc", "abc"}}, {Kind::doesNothing, {0}, {}, {{"", {Edit::setMisheard(0, "")}}}}},
        {"a guard of one character", {{"x", "x"}}, {Kind::doesNothing, {0}, {}, {{"", {Edit::setMisheard(0, "")}}}}},
        {"guard beside its hint", {{"abc", "abc"}, {"abc", ""}}, {Kind::doesNothing, {0}, {}, {{"", {Edit::remove(0)}}}}},
        {"one misreading, two spellings", {{"東京", "とうきょう"}, {"東京都", "トウキョウ"}, {"東京", "とーきょー"}, {"東京", "トウキョウ"}},
         {Kind::clash, {0, 1, 3}, {}, {{"東京", {Edit::remove(1), Edit::remove(3)}}, {"東京都", {Edit::remove(0), Edit::remove(3)}}},
          "とうきょう"}},
        {"a spelling another rule rewrites", {{"Kotlin", "Go"}, {"Go", ""}},
         {Kind::chain, {0, 1}, {}, {{"Go", {Edit::remove(0)}}, {"Kotlin", {Edit::remove(1)}}}, "Go", "Kotlin",
          DictionaryEntry{"Kotlin", "Go"}}},
        {"a rule's spelling rewritten by a rule", {{"Kotlin", "Go"}, {"Go", "ご"}},
         {Kind::chain, {0, 1}, {}, {{"Go", {Edit::remove(0)}}, {"Kotlin", {Edit::setCorrect(1, "Kotlin")}}}, "Go", "Kotlin",
          DictionaryEntry{"Kotlin", "Go"}}},
        {"a spelling that holds its own misreading", {{"Golang", "Go"}},
         {Kind::bitten, {0}, {}, {{"", {Edit::insert({"Golang", "Golang"}, 0)}}}, "Golang", "Golanglang"}},
        {"a hint bitten in part", {{"iPad", ""}, {"AD", "ad"}},
         {Kind::bitten, {0}, {}, {{"", {Edit::setMisheard(0, "iPad")}}}, "iPad", "iPAD", DictionaryEntry{"AD", "ad"}}},
        {"a rule's spelling bitten in part", {{"iPad", "あいぱっど"}, {"AD", "ad"}},
         {Kind::bitten, {0}, {}, {{"", {Edit::insert({"iPad", "iPad"}, 0)}}}, "iPad", "iPAD", DictionaryEntry{"AD", "ad"}}},
        {"one-character misreading", {{"円", "e\xCC\x81"}}, {Kind::singleCharacter, {0}, {}, {{"", {Edit::disable(0)}}}}},
        {"width and case", {{"ＡＢＣ", ""}, {"abc", "えーびーしー"}},
         {Kind::nearSpelling, {0, 1}, {}, {{"ＡＢＣ", {Edit::setCorrect(1, "ＡＢＣ")}}, {"abc", {Edit::setCorrect(0, "abc")}}}}},
    };
    for (const Case& c : cases) {
        Finding expected = c.expected;
        // A finding also carries copies of the entries it names. They are filled in from the row
        // numbers here, which keeps the table short and the two in step.
        for (int row : expected.rows) expected.entries.push_back(c.entries[size_t(row)]);
        EXPECT_EQ(findings(documentOf(c.entries), {}), std::vector<Finding>{expected}) << c.name;
    }
}

// These dictionaries look suspicious but work as they are. In the last one the guard keeps "ABC"
// from becoming "AABCD" through the rule for "BC", and no near-spelling finding may be raised for
// "ABC" and "abc".
TEST(DictionaryReview, RowsWithoutAFindingAndFindingsThatWouldNotHelp) {
    const std::pair<const char*, Entries> cases[] = {
        {"empty", {}},
        {"a working guard", {{"Pad", "Pad"}, {"Pod", "ad"}}},  // the guard keeps "Pad" from becoming "PPod"
        {"same spelling twice, no other", {{"Rust", ""}, {"Rust", "らすと"}, {"Kotlin", "ことりん"}}},
        {"a guard among near spellings", {{"ABC", "ABC"}, {"abc", "えーびーしー"}, {"ABCD", "BC"}}},
    };
    for (const auto& [name, entries] : cases) {
        std::vector<Finding> found = findings(documentOf(entries), {});
        // The "Rust" case does have a hint that its own rule makes redundant. That finding is
        // right but beside the point here, so it is taken out before the comparison.
        found.erase(std::remove_if(found.begin(), found.end(), [](const Finding& f) { return f.kind == Kind::redundantHint; }),
                    found.end());
        EXPECT_EQ(found, std::vector<Finding>{}) << name;
    }
}

// Findings are ordered by kind and not by where their rows stand: the near spelling of row 0 comes
// after the duplicate of row 2, and the single character in row 1 comes last.
TEST(DictionaryReview, ARemovedDuplicateIsIgnoredAndFindingsComeInGroupOrder) {
    const DictionaryDocument document = documentOf({
        {"ＡＢＣ", ""},                 // 0 near spelling of 4
        {"円", "え"},                   // 1 single character
        {"Ubuntu", "ウブントゥ"},       // 2 duplicate of 3
        {"Ubuntu", "ウブントゥ"},       // 3 removed: no second finding for the pair
        {"abc", ""},                    // 4
        {"東京", "とうきょう"},         // 5 clash with 6
        {"東京都", "トウキョウ"},       // 6
    });
    const std::vector<Finding> found = findings(document, {});
    std::vector<std::pair<Kind, std::vector<int>>> summary;
    // Kind and rows are enough to check the order, since the options have their own test.
    for (const Finding& f : found) summary.emplace_back(f.kind, f.rows);
    EXPECT_EQ(summary, (std::vector<std::pair<Kind, std::vector<int>>>{{Kind::exactDuplicate, {2, 3}},
                                                                        {Kind::clash, {5, 6}},
                                                                        {Kind::nearSpelling, {0, 4}},
                                                                        {Kind::singleCharacter, {1}}}));
    // The notice count is smaller than the number of findings. Two of these four are counted, so
    // it cannot be replaced by the size of the list.
    EXPECT_EQ(noticeCount(found), 2);
    EXPECT_EQ(noticeCount({}), 0);
}

TEST(DictionaryReview, AHintIsRedundantOnlyWhileItsWordStaysInTheWhisperPrompt) {
    // The hint stands first and the rule for the same word last, with filler hints between.
    // Without the hint, the word follows the fillers. For 59 fillers these take 344 characters and
    // 58 separators, 402 in all, so "Varnoli" no longer fits. For 50 they take 290 and 49, and the
    // word with its separator ends at 347.
    auto dictionary = [](int fillers) {
        Entries entries{{"Varnoli", ""}};
        for (int i = 0; i < fillers; ++i) entries.push_back({"word" + std::to_string(i), ""});
        entries.push_back({"Varnoli", "ばるのり"});
        return documentOf(entries);
    };
    auto kinds = [](const std::vector<Finding>& found) {
        std::vector<Kind> list;
        for (const Finding& f : found) list.push_back(f.kind);
        return list;
    };
    // With three fillers the word fits in the prompt from either place, so the hint adds nothing
    // and may go.
    EXPECT_EQ(kinds(findings(dictionary(3), {})), std::vector<Kind>{Kind::redundantHint});
    // Removing the hint moves "Varnoli" behind the other hints, past the prompt's 400 characters.
    EXPECT_EQ(kinds(findings(dictionary(59), {})), std::vector<Kind>{});
    // With leading terms the limit comes sooner.
    EXPECT_EQ(kinds(findings(dictionary(50), {})), std::vector<Kind>{Kind::redundantHint});
    // Ten leading terms of five characters, each with a separator, take 60 characters. The 347 of
    // the previous case become 407, so removing the hint would now push the word out and no
    // finding is given.
    std::vector<std::string> leading(10);
    for (int i = 0; i < 10; ++i) leading[size_t(i)] = "mark" + std::to_string(i);
    EXPECT_EQ(kinds(findings(dictionary(50), leading)), std::vector<Kind>{});
}

// Runs the whole path: find, choose the first option of each finding, and apply. The three
// findings are a duplicate, a kana duplicate and a bitten spelling, so the choices bring two
// removals and one insertion.
TEST(DictionaryReview, ApplyingChoicesMarksChangedAndNearbyRows) {
    const DictionaryDocument document = documentOf({
        {"Ubuntu", "ウブントゥ"},  // 0
        {"Ubuntu", "ウブントゥ"},  // 1
        {"スラック", "すらっく"},  // 2
        {"スラック", "スラック"},  // 3
        {"iPad", "あいぱっど"},    // 4
        {"AD", "ad"},              // 5
    });
    const std::vector<Finding> found = findings(document, {});
    // Stops here if the number differs, since the marks below hold for exactly these three
    // findings.
    ASSERT_EQ(found.size(), 3u);
    std::vector<Choice> choices;
    for (const Finding& f : found) choices.push_back({f, 0});
    const Marking marking = applyMarking(choices, document);
    // The edits name rows of the original document, and the two removals must not shift the place
    // of the insertion. The guard goes after the original row 4, which ends up as row 2.
    EXPECT_EQ(marking.document, documentOf({{"Ubuntu", "ウブントゥ"}, {"スラック", "すらっく"}, {"iPad", "あいぱっど"},
                                            {"iPad", "iPad"}, {"AD", "ad"}}));
    // Marks are positions in the new document. The inserted guard, now row 3, is the one that
    // changed.
    EXPECT_EQ(marking.changed, std::vector<int>{3});
    // Nearby rows belong to an applied finding and survived unchanged. "AD" is in no finding's
    // rows, so row 4 is not marked.
    EXPECT_EQ(marking.nearby, (std::vector<int>{0, 1, 2}));

    // With no choices the document comes back as it was and nothing is marked.
    const Marking none = applyMarking({}, document);
    EXPECT_EQ(none.document, document);
    EXPECT_TRUE(none.changed.empty() && none.nearby.empty());
}

// Uses hand-made findings to reach combinations that are hard to get from a real review, such as
// several choices that edit the same row.
TEST(DictionaryReview, ApplyingEditsFollowsItsRules) {
    Entries rows;
    for (int i = 0; i < 10; ++i) rows.push_back({"w" + std::to_string(i), i == 6 ? "x" : ""});
    // Three equal rows show that a removal goes by position and not by content: removing 5 and 9
    // has to leave row 3.
    rows[3] = rows[5] = rows[9] = {"same", ""};
    const DictionaryDocument document = documentOf(rows);
    // All cases use the same kind and leave the finding's entries empty, so the results rest on
    // the rows and the edits.
    auto finding = [](std::vector<int> rowsOf, std::vector<Option> options) {
        return Finding{Kind::nearSpelling, std::move(rowsOf), {}, std::move(options)};
    };
    struct Case {
        const char* name;
        std::vector<Choice> choices;
        std::vector<std::string> corrects;
        std::vector<int> changed, nearby;
    };
    // An option index equal to the number of options is already out of range. Row 1 is removed
    // although another choice changes it. Row 2 is set to "two" and then "deux", and the later
    // choice wins. An insertion after removed row 7 still lands where that row stood, between "w6"
    // and "w8", and one after row 40 is dropped. In the last case the misheard spelling is already
    // "x", so it is the disabling that marks row 6 as changed.
    const Case cases[] = {
        {"an option out of range is ignored, rows and all",
         {{finding({1, 2}, {{"", {Edit::remove(1)}}, {"", {Edit::remove(2)}}}), 2}},
         {"w0", "w1", "w2", "same", "w4", "same", "w6", "w7", "w8", "same"}, {}, {}},
        {"duplicates at 3, 5 and 9", {{finding({3, 5, 9}, {{"", {Edit::remove(5), Edit::remove(9)}}}), 0}},
         {"w0", "w1", "w2", "same", "w4", "w6", "w7", "w8"}, {}, {3}},
        {"a remove wins over a later and an earlier change",
         {{finding({1}, {{"", {Edit::setCorrect(1, "one")}}}), 0},
          {finding({1, 2}, {{"", {Edit::remove(1), Edit::setCorrect(2, "two")}}}), 0},
          {finding({2}, {{"", {Edit::setCorrect(2, "deux")}}}), 0}},
         {"w0", "deux", "same", "w4", "same", "w6", "w7", "w8", "same"}, {1}, {}},
        {"an insertion after row 4 and after a removed row",
         {{finding({4}, {{"", {Edit::insert({"new", "new"}, 4), Edit::remove(7), Edit::insert({"after7", ""}, 7),
                               Edit::insert({"never", ""}, 40)}}}), 0}},
         {"w0", "w1", "w2", "same", "w4", "new", "same", "w6", "after7", "w8", "same"}, {5, 8}, {4}},
        {"disabling and setting what is already there", {{finding({6}, {{"", {Edit::setMisheard(6, "x"), Edit::disable(6)}}}), 0}},
         {"w0", "w1", "w2", "same", "w4", "same", "w6", "w7", "w8", "same"}, {6}, {}},
    };
    for (const Case& c : cases) {
        const Marking marking = applyMarking(c.choices, document);
        // The correct spellings alone show which rows remain and in what order, so the misheard
        // ones are not compared.
        std::vector<std::string> corrects;
        for (const DictionaryEntry& entry : marking.document.entries) corrects.push_back(entry.correct);
        EXPECT_EQ(corrects, c.corrects) << c.name;
        EXPECT_EQ(marking.changed, c.changed) << c.name;
        EXPECT_EQ(marking.nearby, c.nearby) << c.name;
        // Comments are not part of any edit and must come through untouched.
        EXPECT_EQ(marking.document.comments, document.comments);
    }
    // The same edit on a row that is already disabled changes nothing. The row is then marked as
    // nearby instead of changed, so a mark of change stands for a real difference.
    Entries disabled = rows;
    disabled[6].enabled = false;
    const Marking again = applyMarking({{finding({6}, {{"", {Edit::disable(6)}}}), 0}}, documentOf(disabled));
    EXPECT_EQ(again.changed, std::vector<int>{});
    EXPECT_EQ(again.nearby, std::vector<int>{6});
    // Two choices set the same field of the same row, and the order of the choices decides: the
    // later "b" replaces "a".
    const Marking twice = applyMarking({{finding({0}, {{"", {Edit::setCorrect(0, "a")}}}), 0},
                                        {finding({0}, {{"", {Edit::setCorrect(0, "b")}}}), 0}},
                                       document);
    EXPECT_EQ(twice.document.entries[0].correct, "b");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
