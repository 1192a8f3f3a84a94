#include "tebrin/History/InlineText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Text = InlineText<16>;

// Texts on both sides of the room kept inside: each is copied, moved and assigned between every
// pair of lengths, and every result reads back whole with its NUL, while the text it came from
// is unchanged (a copy) or empty (a move).
TEST(InlineText, CopiesMovesAndAssignmentsKeepEveryLength) {
    std::vector<std::string> texts;
    for (size_t length : {0, 1, 15, 16, 17, 300}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += char('a' + i % 26);
        texts.push_back(text);
    }
    auto expectText = [](const Text& text, const std::string& want) {
        EXPECT_EQ(std::string(text.data(), text.size()), want);
        EXPECT_EQ(text.c_str()[want.size()], '\0') << want;
        EXPECT_EQ(text.empty(), want.empty());
    };
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            Text source(a), copied(b);
            copied = source;
            expectText(copied, a);
            expectText(source, a);
            Text moved(b);
            moved = std::move(copied);
            expectText(moved, a);
            expectText(copied, "");
            Text constructed(std::move(moved));
            expectText(constructed, a);
            expectText(moved, "");
            constructed = b;
            expectText(constructed, b);
            Text again(constructed);
            expectText(again, b);
        }
    }
}

// Assigning a text its own bytes, or a part of them, reads them before they are let go of.
TEST(InlineText, AssigningItsOwnBytesKeepsThem) {
    for (std::string whole : {std::string("short"), std::string(40, 'x') + "tail"}) {
        Text text(whole);
        const Text& itself = text;
        text = itself;
        EXPECT_EQ(text, whole);
        text = text.view().substr(1);
        EXPECT_EQ(text, whole.substr(1));
        text = std::string_view(text).substr(text.size() - 4);
        EXPECT_EQ(text, whole.substr(whole.size() - 4));
    }
}

// It stands where a string stood: compared with every kind of string, joined to them, chosen
// against a std::string, and a key of a map of strings.
TEST(InlineText, ReadsLikeAString) {
    const Text id("sha256:0123456789abcdef");  // longer than the room: on the heap
    const std::string same = "sha256:0123456789abcdef";
    EXPECT_EQ(id, same);
    EXPECT_EQ(same, id);
    EXPECT_EQ(id, "sha256:0123456789abcdef");
    EXPECT_NE(id, Text("sha256:0123456789abcdeF"));
    EXPECT_LT(Text("a"), Text("b"));
    EXPECT_EQ(id + "\x01", same + "\x01");
    EXPECT_EQ("<" + id, "<" + same);
    const std::string chosen = id.empty() ? std::string("none") : id;
    EXPECT_EQ(chosen, same);
    std::map<std::string, int> byId{{same, 1}};
    EXPECT_EQ(byId[id], 1);
    Text cleared(same);
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_STREQ(cleared.c_str(), "");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
