#include "TebrinAPI/Foundations/Graphemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(Graphemes, EndsOfUserPerceivedCharacters) {
    struct Case {
        std::string text;
        size_t limit;
        std::vector<size_t> ends;
    };
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman: one character
    for (const auto& c : std::vector<Case>{
             {"", SIZE_MAX, {}},
             {"abc", SIZE_MAX, {1, 2, 3}},
             {"abc", 2, {1, 2}},
             {"a\r\nb", SIZE_MAX, {1, 3, 4}},                // CR LF is one character
             {"e\xCC\x81x", SIZE_MAX, {3, 4}},                // e + combining acute
             {family + "!", SIZE_MAX, {11, 12}},
             {"\xE3\x81\x82\xE3\x81\x84", 1, {3}},            // two kana, the first only
             {"abc", 0, {}},
         })
        EXPECT_EQ(Graphemes::ends(c.text, c.limit), c.ends) << c.text;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
