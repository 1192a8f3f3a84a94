#include "tebrin/Popup/SearchHighlight.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using SearchHighlight::Range;

}  // namespace VARNOLI_UNITY_ID
}  // namespace
namespace SearchHighlight {
void PrintTo(const Range& range, std::ostream* out) { *out << "{" << range.location << ", " << range.length << "}"; }
}  // namespace SearchHighlight
namespace {
namespace VARNOLI_UNITY_ID {

struct HighlightCase {
    const char* name;
    std::string label;
    std::vector<std::string> terms;
    std::vector<Range> expected;  // UTF-16 offsets in the label
};

class Highlights : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(Highlights, CoverExactlyTheMatchedCharactersOfTheLabel) {
    const HighlightCase& c = GetParam();
    EXPECT_EQ(SearchHighlight::ranges(c.label, c.terms), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    SearchHighlight, Highlights,
    ::testing::Values(
        // Half-width KA + half-width voiced mark is one character of two units; the full-width
        // voiced letter finds it, and the whole character is highlighted.
        HighlightCase{"HalfWidthKanaWithItsMark", "\uFF76\uFF9E\u30C3\u30C8", {"\u30AC"}, {{0, 2}}},
        HighlightCase{"AccentIgnored", "Caf\u00E9", {"cafe"}, {{0, 4}}},
        HighlightCase{"AccentedLetterAlone", "Caf\u00E9", {"e"}, {{3, 1}}},
        HighlightCase{"CombiningAccentIsPartOfItsLetter", "Cafe\u0301", {"cafe"}, {{0, 5}}},
        HighlightCase{"OverlappingTermsMerge", "abc", {"ab", "bc"}, {{0, 3}}},
        HighlightCase{"TouchingTermsMerge", "abc", {"ab", "c"}, {{0, 3}}},
        HighlightCase{"EveryOccurrence", "ban and an", {"an"}, {{1, 2}, {4, 2}, {8, 2}}},
        // Back-to-back occurrences touch, so they come back as one range.
        HighlightCase{"BackToBackOccurrencesTouch", "banana", {"an"}, {{1, 4}}},
        HighlightCase{"CaseIgnored", "Hello World", {"WORLD"}, {{6, 5}}},
        HighlightCase{"FullWidthLettersFoundByTheirPlainForm", "\uFF21\uFF22\uFF23 x", {"b"}, {{1, 1}}},
        HighlightCase{"LigatureFoundByItsLetters", "e\uFB01ne", {"fi"}, {{1, 1}}},
        HighlightCase{"SharpSMatchesItsFold", "Stra\u00DFe", {"ss"}, {{4, 1}}},
        // An emoji of several code points (a flag, a family) counts as one character before a match.
        HighlightCase{"AfterAnEmojiSequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467 caf\u00E9", {"cafe"}, {{9, 4}}},
        HighlightCase{"NoTerms", "abc", {}, {}},
        HighlightCase{"EmptyLabel", "", {"a"}, {}},
        HighlightCase{"NotFound", "abc", {"x"}, {}}),
    [](const ::testing::TestParamInfo<HighlightCase>& info) { return std::string(info.param.name); });

TEST(SearchHighlight, FoldMapKeepsOffsetsOfBothSides) {
    SearchHighlight::FoldMap ascii = SearchHighlight::foldMap("plain");
    EXPECT_EQ(ascii.folded, u"plain");
    EXPECT_TRUE(ascii.foldedStarts.empty());
    EXPECT_TRUE(ascii.sourceStarts.empty());

    // "ｶﾞ" (two units) folds to "ガ" (one); "ｱ" to "ア"; "x" stays.
    SearchHighlight::FoldMap map = SearchHighlight::foldMap("\uFF76\uFF9Ex\uFF71");
    EXPECT_EQ(map.folded, u"\u30ACx\u30A2");
    EXPECT_EQ(map.foldedStarts, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(map.sourceStarts, (std::vector<int>{0, 2, 3, 4}));
}

TEST(SearchHighlight, MatchingIgnoresCaseDiacriticsAndWidth) {
    struct Case {
        std::string text, term;
        bool found;
    };
    for (const Case& c : std::vector<Case>{{"R\u00C9SUM\u00C9", "resume", true},
                                          {"\uFF34\uFF45\uFF53\uFF54", "test", true},
                                          {"\uFF83\uFF7D\uFF84", "\u30C6\u30B9\u30C8", true},
                                          {"\u0301abc", "abc", true},            // a mark first
                                          {"xe\u0301\u0300y", "xey", true},      // two marks in a row
                                          {"\u30C7\u30B9\u30AF", "\u30C6\u30B9\u30AF", true},  // the voicing mark
                                          {"na\u00EFve", "naxve", false},
                                          {"abc", "abd", false},
                                          {"", "a", false}})
        EXPECT_EQ(SearchHighlight::matches(c.text, c.term), c.found) << c.text << " / " << c.term;
}

TEST(SearchHighlight, FoldingLeavesASCIIAloneAndAppliesFormKCOtherwise) {
    EXPECT_TRUE(SearchHighlight::isASCII(""));
    EXPECT_FALSE(SearchHighlight::isASCII("caf\u00E9"));
    EXPECT_EQ(SearchHighlight::folded("Plain Text"), "Plain Text");
    EXPECT_EQ(SearchHighlight::folded("\uFF21\u2460\uFB01"), "A1fi");
}

TEST(SearchHighlight, MergingSortsAndJoinsOverlappingOrTouchingRanges) {
    EXPECT_EQ(SearchHighlight::merged({{5, 2}, {0, 1}, {1, 2}, {9, 1}, {6, 3}}),
              (std::vector<Range>{{0, 3}, {5, 5}}));
    EXPECT_EQ(SearchHighlight::merged({{4, 1}}), (std::vector<Range>{{4, 1}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
