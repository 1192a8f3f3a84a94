#include "tebrin/Dictation/Dictionary/ShortHiragana.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(ShortHiragana, OneToFourHiraganaCharactersAfterTrimming) {
    const std::pair<const char*, bool> cases[] = {
        {"は", true},          {" ばーど\t", true},   {"\u3000ゝゞ\n", true}, {"かきくけ", true},
        {"かきくけこ", false}, {"カキ", false},       {"はa", false},         {"", false},
        {" \n ", false},       {"漢字", false},       {"ー", true},           {"か\u3099", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isShortHiragana(text), expected) << text;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
