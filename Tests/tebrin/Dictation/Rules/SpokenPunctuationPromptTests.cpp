// What a formatting model is told about spoken punctuation, and the transcripts made of marks only.
#include "tebrin/Dictation/Rules/SpokenPunctuation.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(SpokenPunctuationPrompt, AppendsTheBlockOfTheLanguage) {
    EXPECT_EQ(SpokenPunctuation::prompt("Format it.", false, "ja"), "Format it.");
    const std::string japanese = SpokenPunctuation::prompt("Format it.", true, "ja_JP");
    EXPECT_EQ(japanese, "Format it.\n" + SpokenPunctuation::instruction("ja") + "\n");
    EXPECT_TRUE(SpokenPunctuation::instruction("ja").starts_with("音声入力では、記号を声で指定することがあります。\n\n- "));
    for (const char* other : {"en-US", "auto", ""})
        EXPECT_TRUE(SpokenPunctuation::prompt("P", true, other).starts_with("P\nThe input is a speech transcript")) << other;
    // One line feed is added whatever the prompt ends with, and the result ends with one.
    const std::string afterLine = SpokenPunctuation::prompt("P\n", true, "en");
    EXPECT_TRUE(afterLine.starts_with("P\n\nThe input"));
    EXPECT_TRUE(afterLine.ends_with("do not double the mark.\n"));
}

TEST(SpokenPunctuationPrompt, MarksOnly) {
    for (const char* marks : {"？", "！？", "？ 、。", "?!", "？\n！"}) EXPECT_TRUE(SpokenPunctuation::isMarksOnly(marks)) << marks;
    for (const char* other : {"", "。", "ハテナ？", "?!\t", "?\r\n"}) EXPECT_FALSE(SpokenPunctuation::isMarksOnly(other)) << other;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
