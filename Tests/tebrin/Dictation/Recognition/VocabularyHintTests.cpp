#include "tebrin/Dictation/Recognition/VocabularyHint.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Strings = std::vector<std::string>;

TEST(VocabularyList, TermsSplitAtIdeographicCommasCommasAndLineBreaks) {
    struct Case {
        std::string text;
        Strings terms;
    };
    const Case cases[] = {
        {"a、b、a", {"a", "b"}},
        {"a，b", {"a，b"}},  // the full-width comma does not separate
        {"x,y\r\nz\u2028w", {"x", "y", "z", "w"}},
        {"# comment\nterm#1、tail#", {"term#1", "tail#"}},
        {" 、, \n\n\t", {}},
        {" \tnew york \t、A、a", {"new york", "A", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(VocabularyList::terms(c.text), c.terms) << c.text;
}

std::string numbered(int count, const std::string& separator = "、") {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? separator : "") + std::to_string(i);
    return text;
}

TEST(VocabularyList, PromptLeadsWithTheMarkNamesAndStaysWithinSixtyTermsAndFourHundredCharacters) {
    EXPECT_EQ(VocabularyList::whisperPrompt(" 、,\n", {}), "");
    EXPECT_EQ(VocabularyList::whisperPrompt("a、b", {"", "ハテナマーク"}), "ハテナマーク、a、b");
    EXPECT_EQ(VocabularyList::whisperPrompt(numbered(70), {}), numbered(60));
    // Five leading terms leave room for 55 vocabulary terms.
    Strings lead = {"L1", "L2", "L3", "L4", "L5"};
    EXPECT_EQ(VocabularyList::whisperPrompt(numbered(70), lead), "L1、L2、L3、L4、L5、" + numbered(55));
    // A term equal to a leading one shows once, in the lead, yet used up its place: 59 others fit.
    EXPECT_EQ(VocabularyList::whisperPrompt("L1、" + numbered(70), {"L1"}), "L1、" + numbered(58));
    // A first term too long for the budget ends the walk even though short terms follow.
    std::string longTerm(400 - 3, 'x');  // the lead "ab" uses 3 of the 400
    EXPECT_EQ(VocabularyList::whisperPrompt(longTerm + "、c", {"ab"}), "ab、" + longTerm);
    EXPECT_EQ(VocabularyList::whisperPrompt(longTerm + "x、c", {"ab"}), "ab");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
