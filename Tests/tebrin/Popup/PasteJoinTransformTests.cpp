#include "tebrin/History/ClipEntry.h"
#include "tebrin/Popup/PasteJoin.h"
#include "tebrin/Input/PasteTransform.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

ClipEntry row(std::string kind, std::optional<std::string> text) {
    ClipEntry entry;
    entry.kind = std::move(kind);
    entry.text = std::move(text);
    return entry;
}

TEST(PasteJoin, JoinsTextRowsWithEachSeparator) {
    std::vector<ClipEntry> rows{row("text", "a"), row("text", "b")};
    const std::vector<std::pair<PasteJoin, std::string>> expected{
        {PasteJoin::newline, "a\nb"}, {PasteJoin::blankLine, "a\n\nb"}, {PasteJoin::space, "a b"},
        {PasteJoin::tab, "a\tb"},     {PasteJoin::comma, "a, b"},       {PasteJoin::none, "ab"}};
    for (const auto& [join, text] : expected) EXPECT_EQ(PasteJoins::join(join, rows), text) << PasteJoins::name(join);
}

TEST(PasteJoin, RefusesWhatCannotBeJoined) {
    EXPECT_FALSE(PasteJoins::join(PasteJoin::newline, {row("text", "a")}));
    EXPECT_FALSE(PasteJoins::join(PasteJoin::newline, {row("text", "a"), row("image", std::nullopt)}));
    EXPECT_FALSE(PasteJoins::join(PasteJoin::newline, {row("text", "a"), row("text", std::nullopt)}));
    EXPECT_FALSE(PasteJoins::canJoin({row("text", "a"), row("file", "x")}));
    // Empty texts can be joined, but an empty result is nothing to paste.
    EXPECT_TRUE(PasteJoins::canJoin({row("text", ""), row("text", "")}));
    EXPECT_FALSE(PasteJoins::join(PasteJoin::none, {row("text", ""), row("text", "")}));
    EXPECT_EQ(PasteJoins::join(PasteJoin::space, {row("text", ""), row("text", "")}), " ");
}

TEST(PasteTransform, TransformsTable) {
    struct Case {
        PasteTransform transform;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {PasteTransform::removeNewlines, "  one \r\n\n two\tthree  ", "one two\tthree"},
        {PasteTransform::removeNewlines, "a\u2028b\u0085c\u2029d\fe\vf", "a b c d e f"},
        {PasteTransform::removeNewlines, "\u3000a\u3000\nb", "a b"},
        {PasteTransform::removeNewlines, " \n\r\n ", std::nullopt},
        {PasteTransform::trim, " \t\n x y \n", "x y"},
        {PasteTransform::trim, " \n\t\r\n", std::nullopt},
        {PasteTransform::uppercase, "stra\u00DFe", "STRASSE"},
        {PasteTransform::uppercase, "i", "I"},
        {PasteTransform::lowercase, "\u0130STANBUL \u00C9T\u00C9", "i\u0307stanbul \u00E9t\u00E9"},
        {PasteTransform::urlDecode, "caf%C3%A9%20bar+baz", "caf\u00E9 bar+baz"},
        {PasteTransform::urlDecode, "100%", std::nullopt},
        {PasteTransform::urlDecode, "%4", std::nullopt},
        {PasteTransform::urlDecode, "%zz", std::nullopt},
        {PasteTransform::urlDecode, "%C3%28", std::nullopt},
        {PasteTransform::urlDecode, "%FF", std::nullopt},
        {PasteTransform::urlDecode, "no escapes", "no escapes"},
        {PasteTransform::urlDecode, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasteTransforms::apply(c.transform, c.text), c.expected)
            << PasteTransforms::name(c.transform) << ": " << c.text;
}

TEST(PasteTransform, MenuLabelKeysFollowTheCaseNames) {
    EXPECT_EQ(PasteTransforms::menuLabelKey(PasteTransform::removeNewlines), "popup.contextMenu.transform.removeNewlines");
    EXPECT_EQ(PasteTransforms::menuLabelKey(PasteTransform::urlDecode), "popup.contextMenu.transform.urlDecode");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
