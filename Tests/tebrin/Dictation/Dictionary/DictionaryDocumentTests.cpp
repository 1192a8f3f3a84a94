/*
 * Checks the tab-separated dictionary text format and what is derived from a parsed document. Most
 * tests go from text through DictionaryDocument::parse to comments and entries, and the table test
 * then goes back through serialized() to text. The later tests take the same entries further, to
 * the hints and to the rules a Replacer applies. No document is shared between tests. The one test
 * that checks a warning creates a test home first, because it reads the log from there.
 */
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Dictionary/DefaultDictionaryDocument.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include "../../Settings/DictationTestHome.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Texts = std::vector<std::string>;
using Entries = std::vector<DictionaryEntry>;

// One row of the round-trip table. The text is the input, comments and entries are what parsing
// must yield, and written is the normal form, which may differ from the input in line ends, blanks
// and dropped columns.
struct ReadCase {
    const char* name;
    std::string text;
    Texts comments;
    Entries entries;
    std::string written;  // the document written back
};

// An empty document is written as a single line feed, not as nothing. A hint keeps its tab, so
// "iPhone" becomes "iPhone\t". The flag column is written just for disabled rows, which is why a
// "1" or "off" in the input is gone from the output.
TEST(DictionaryDocument, ReadsAndWritesTheTabSeparatedFormat) {
    const ReadCase cases[] = {
        {"empty", "", {}, {}, "\n"},
        {"blank lines only", "\n  \n\t \n\u3000\n", {}, {}, "\n"},
        {"byte-order mark and CR LF", "\xEF\xBB\xBF# head\r\nUbuntu\tウブントゥ\r\n", {"# head"},
         {{"Ubuntu", "ウブントゥ", true}}, "# head\nUbuntu\tウブントゥ\n"},
        {"lone CRs", "a\tb\rc\td\r", {}, {{"a", "b", true}, {"c", "d", true}}, "a\tb\nc\td\n"},
        {"cells are trimmed, flag 0 disables", "  Ubuntu  \t  ウブントゥ  \t 0 ", {},
         {{"Ubuntu", "ウブントゥ", false}}, "Ubuntu\tウブントゥ\t0\n"},
        {"wide and no-break spaces are blanks", "\u3000Mac\u00A0\t\u2003マック\u3000", {}, {{"Mac", "マック", true}},
         "Mac\tマック\n"},
        {"hint only", "iPhone", {}, {{"iPhone", "", true}}, "iPhone\t\n"},
        {"empty correct", "\tウブントゥ", {}, {{"", "ウブントゥ", true}}, "\tウブントゥ\n"},
        {"other flags leave the row on", "a\tb\toff\nc\td\tno\ne\tf\t1\ng\th\t00", {},
         {{"a", "b", true}, {"c", "d", true}, {"e", "f", true}, {"g", "h", true}}, "a\tb\nc\td\ne\tf\ng\th\n"},
        {"columns after the third are lost", "a\tb\t0\textra", {}, {{"a", "b", false}}, "a\tb\t0\n"},
        {"a lone 0 is a word", "0", {}, {{"0", "", true}}, "0\t\n"},
        {"section lines are dropped", "A\n# since: 4\nB\tb", {}, {{"A", "", true}, {"B", "b", true}},
         "A\t\nB\tb\n"},
        {"comments move above the rows", "# top\na\tb\n  # middle  \nc\td\n", {"# top", "# middle"},
         {{"a", "b", true}, {"c", "d", true}}, "# top\n# middle\na\tb\nc\td\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = DictionaryDocument::parse(c.text);
        EXPECT_EQ(document.comments, c.comments);
        EXPECT_EQ(document.entries, c.entries);
        EXPECT_EQ(document.serialized(), c.written);
        EXPECT_EQ(DictionaryDocument::parse(c.written), document);  // what is written reads back the same
    }
}

// The number must be plain ASCII digits that fit in int64_t and end cleanly. 9223372036854775807
// is the largest accepted value, and one more turns the line into an ordinary comment. Words after
// the number are allowed, as are any letter case and extra blanks.
TEST(DictionaryDocument, SectionLinesNumberTheRowsBelowThem) {
    const std::pair<const char*, std::optional<int64_t>> lines[] = {
        {"# since: 3", 3},
        {"#since:3", 3},
        {"# SINCE:\t12 new rows", 12},
        {"# Since:   2 extra words", 2},
        {"#\t since:  007", 7},
        {"# since: 9223372036854775807", 9223372036854775807},
        {"# since 3", std::nullopt},
        {"# since:", std::nullopt},
        {"# since: x", std::nullopt},
        {"# since: -1", std::nullopt},
        {"# since: ３", std::nullopt},          // a full-width digit is a number but not ASCII
        {"# since: 3３", std::nullopt},
        {"# since: 3\u0301", std::nullopt},     // the mark belongs to the digit
        {"# since: 9223372036854775808", std::nullopt},
        {"# defaults-version: 1", std::nullopt},
        {"## since: 1", std::nullopt},
    };
    for (const auto& [line, number] : lines) {
        SCOPED_TRACE(line);
        // One row stands above the tested line and one below, so the result shows where the number
        // starts to apply.
        auto sections = DictionaryDocument::parseSections(std::string("a\n") + line + "\nb\tc\n");
        ASSERT_EQ(sections.document.entries.size(), 2u);
        // There is one version for each entry. A row above any section line counts as 1, so "#
        // since: 3" gives {1, 3}, while a line that is not accepted leaves the second row at 1 as
        // well.
        EXPECT_EQ(sections.versions, (std::vector<int64_t>{1, number.value_or(1)}));
        // An accepted section line is consumed. A rejected one stays among the comments with its
        // text unchanged, so nothing the user wrote is lost.
        EXPECT_EQ(sections.document.comments, number ? Texts{} : Texts{line});
    }
}

// The line in the warning is counted in the raw text, with comments and blank lines included, so
// that it matches what an editor shows. The flag "0" alone does not make "\t\t0" an entry.
TEST(DictionaryDocument, ARowWithoutWordsIsDroppedWithAWarningNamingItsLine) {
    test::DictationTestHome home;
    auto document = DictionaryDocument::parse("# 1\n\n3\n \t \t\n\n\n\t\t0\nlast\n");
    EXPECT_EQ(document.entries, (Entries{{"3", "", true}, {"last", "", true}}));
    // The line of blanks and tabs is empty after trimming, so only line 7 is a row without words.
    EXPECT_EQ(home.logLines(), Texts{"[WARN] dictionary.tsv line 7 has no word on it; skipped"});
}

// The first enabled row of a spelling decides its group. "Mac" is met first as a hint and goes to
// the front. "Git" is met first with a misheard spelling, so its later hint row does not move it
// ahead of "Ubuntu".
TEST(DictionaryDocument, HintsPutHintOnlySpellingsFirstAndSkipDisabledRows) {
    DictionaryDocument document{{},
                                {{"Ubuntu", "ウブントゥ", true},
                                 {"Ubuntu", "ウブンツ", true},
                                 {"Mac", "", true},
                                 {"iPad", "アイパッド", false},
                                 {"", "ゴミ", true},
                                 {"Mac", "マック", true},
                                 {"Git", "ギット", true},
                                 {"Git", "", true}}};
    // Each spelling appears once. "iPad" is missing because its row is disabled, and the row with
    // an empty correct spelling has no word to give.
    EXPECT_EQ(document.hints(), (Texts{"Mac", "Ubuntu", "Git"}));
}

TEST(DictionaryDocument, EqualityIsCanonicalAndWriteSkipsEntriesWithoutWords) {
    // ガ composed and as カ with a combining voiced mark.
    EXPECT_EQ((DictionaryEntry{"\u30AC", "x", true}), (DictionaryEntry{"\u30AB\u3099", "x", true}));
    EXPECT_NE((DictionaryEntry{"a", "x", true}), (DictionaryEntry{"a", "x", false}));
    EXPECT_NE((DictionaryEntry{"a", "x", true}), (DictionaryEntry{"a", "y", true}));
    EXPECT_EQ((DictionaryDocument{{"# \u30AC"}, {}}), (DictionaryDocument{{"# \u30AB\u3099"}, {}}));
    EXPECT_NE((DictionaryDocument{{"# a"}, {}}), (DictionaryDocument{{"# a", "# b"}, {}}));

    // A row with neither spelling would be written as blanks and a flag, which parse drops with a
    // warning, so it is left out on writing.
    DictionaryDocument built{{}, {{"", "", false}, {"a", "b", false}}};
    EXPECT_EQ(built.serialized(), "a\tb\t0\n");
}

// "Mac" yields no rule because it has no misheard spelling, and the disabled "iPad" row yields
// none either. An empty correct spelling does yield one, which deletes the misheard text.
TEST(Replacer, TheDictionaryGivesOneRuleForEachEnabledRowWithAMisheardSpelling) {
    const DictionaryDocument document = DictionaryDocument::parse(
        "Ubuntu\tウブントゥ\nUbuntu\tウブンツ\nMac\niPad\tアイパッド\t0\n\tえっと\n");
    EXPECT_EQ(document.replacerRules(),
              (std::vector<Replacer::Rule>{{"ウブントゥ", "Ubuntu"}, {"ウブンツ", "Ubuntu"}, {"えっと", ""}}));
    const Replacer replacer(document.replacerRules());
    // The leading えっと is deleted and ウブンツ becomes "Ubuntu". アイパッド stays as it was, since its row
    // is switched off.
    EXPECT_EQ(replacer.apply("えっとウブンツとアイパッド"), "Ubuntuとアイパッド");

    // The shipped dictionary's rows, as the drift guard's comparison uses them.
    const Replacer shipped(DefaultResources::dictionaryDocument().replacerRules());
    EXPECT_EQ(shipped.apply("ギットハブとマックブックエアー"), "GitHubとMacBook Air");
    // スラックス begins with スラック but is a different word, so it must stay whole while the separate
    // スラック in the same sentence is replaced.
    EXPECT_EQ(shipped.apply("スラックスを買ってスラックで送る"), "スラックスを買ってSlackで送る");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
