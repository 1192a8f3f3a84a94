/*
 * Checks how the pins of an imported document are sorted against the rows already stored. A pin is
 * matched by content first and then by key, the latter among pinned rows only; what matches
 * nothing is added, unless the file has already shown the same content. Small helpers build pins
 * and rows from short texts, and a table of cases runs through a wrapper that also checks that the
 * plan keeps the order of the pins. The last test checks that the counts agree with the pins.
 */
#include "TebrinAPI/Pins/PinImportPlanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using PinImportPlanner::Disposition;
using PinImportPlanner::Existing;
using Dispositions = std::vector<Disposition>;
constexpr auto none = std::nullopt;

PortablePin textPin(const std::string& text, const std::string& key, std::optional<std::string> name = none) {
    return PortablePin::textPin(text, key, name);
}

Existing row(const std::string& text, std::string uid, bool pinned, std::optional<std::string> key = none,
             std::optional<std::string> name = none) {
    // The identifier is taken from a pin with the throwaway key "x". This works because it depends
    // on the text and not on the key, so a row and a pin with the same text match.
    return Existing{key, textPin(text, "x").cid, pinned, name, uid};
}

Dispositions plan(std::vector<PortablePin> pins, const std::vector<Existing>& rows) {
    PinsDocument document(std::chrono::system_clock::time_point{}, none, pins);
    PinImportPlanner::Plan result = PinImportPlanner::plan(document, rows);
    Dispositions dispositions;
    // Checks that items stand in pin order and carry the pin they were made from. If the plan had
    // fewer items than pins, the caller's comparison of the whole list would show it.
    for (size_t i = 0; i < result.items.size(); ++i) {
        EXPECT_EQ(result.items[i].index, int(i));
        EXPECT_EQ(result.items[i].pin, pins[i]);
        dispositions.push_back(result.items[i].disposition);
    }
    return dispositions;
}

TEST(PinImportPlanner, sortsEachPinIntoAddStarRenameOrSkip) {
    // In existing(uid, star, rename) the first flag says that the matched row is not pinned yet,
    // the second that the pin brings a name differing from the row's.
    const Disposition add = Disposition::add();
    const Disposition duplicate = Disposition::duplicateInFile();
    const Disposition unreadable = Disposition::unreadable();
    struct Case {
        const char* name;
        std::vector<PortablePin> pins;
        std::vector<Existing> rows;
        Dispositions expected;
    };
    // Content is looked up before the key: with "a" under "k1", an unpinned row "a" wins over a
    // pinned row "b" that holds "k1", and is starred. Matching a row comes before the test for
    // duplicates, so two pins may both lead to "u1". Content is remembered even when the pin
    // matched by key, which makes a second "b" a duplicate, but an unreadable pin leaves nothing
    // behind, so the next "a" is added.
    const Case cases[] = {
        {"no pins", {}, {row("a", "u1", true, "k1")}, {}},
        {"same content twice in the file", {textPin("a", "k1"), textPin("a", "k2")}, {}, {add, duplicate}},
        {"content of an unpinned row stars it", {textPin("a", "k1")}, {row("a", "u1", false)},
         {Disposition::existing("u1", true, false)}},
        {"same name as the pinned row", {textPin("a", "k1", "A")}, {row("a", "u1", true, "k9", "A")},
         {Disposition::existing("u1", false, false)}},
        {"a name for an unnamed row", {textPin("a", "k1", "A")}, {row("a", "u1", true, "k9")},
         {Disposition::existing("u1", false, true)}},
        {"another name", {textPin("a", "k1", "B")}, {row("a", "u1", true, "k9", "A")},
         {Disposition::existing("u1", false, true)}},
        {"no name never renames", {textPin("a", "k1")}, {row("a", "u1", true, "k9", "A")},
         {Disposition::existing("u1", false, false)}},
        {"the newest row with the content wins", {textPin("a", "k1")},
         {row("a", "old", true, "k1"), row("a", "new", false)}, {Disposition::existing("new", true, false)}},
        {"key of a pinned row with other content", {textPin("a", "k1")}, {row("b", "u1", true, "k1")},
         {Disposition::existing("u1", false, false)}},
        {"content wins over key", {textPin("a", "k1")}, {row("b", "u1", true, "k1"), row("a", "u2", false)},
         {Disposition::existing("u2", true, false)}},
        {"key of an unpinned row does not match", {textPin("a", "k1")}, {row("b", "u1", false, "k1")}, {add}},
        {"pins matching one row are all existing", {textPin("a", "k1"), textPin("b", "k1")},
         {row("a", "u1", true, "k1")},
         {Disposition::existing("u1", false, false), Disposition::existing("u1", false, false)}},
        {"an existing pin's content is seen", {textPin("b", "k1"), textPin("b", "k2")}, {row("a", "u1", true, "k1")},
         {Disposition::existing("u1", false, false), duplicate}},
        {"unreadable, then new", {PortablePin::malformed(), textPin("a", "k1")}, {}, {unreadable, add}},
        {"an unreadable pin's content is not seen", {textPin("a", ""), textPin("a", "k2")}, {}, {unreadable, add}},
    };
    for (const Case& c : cases) EXPECT_EQ(plan(c.pins, c.rows), c.expected) << c.name;
}

TEST(PinImportPlanner, countsAddUpToThePins) {
    PinsDocument document(std::chrono::system_clock::time_point{}, none,
                          {textPin("a", "k1", "A"), textPin("a", "k2"), textPin("b", "k3"), textPin("c", "k4", "C"),
                           PortablePin::malformed()});
    // The second "a" has another key but finds row u1 by content, and without a name it renames
    // nothing. "c" finds an unpinned row, so it is both starred and renamed.
    PinImportPlanner::Plan result =
        PinImportPlanner::plan(document, {row("a", "u1", true, "k1", "old"), row("c", "u2", false)});
    EXPECT_EQ(result.addCount(), 1);         // "b"
    EXPECT_EQ(result.existingCount(), 3);    // "a" existing, "a" again (existing row), "c"
    EXPECT_EQ(result.unreadableCount(), 1);
    EXPECT_EQ(result.renamableCount(), 2);   // "A" over "old", "C" over no name
    // The renamable pins are left out of the sum because they are already among the existing ones:
    // 1 + 3 + 1 = 5.
    EXPECT_EQ(result.addCount() + result.existingCount() + result.unreadableCount(), 5);

    // A default document has no pins, so the plan is empty and all four counts are zero.
    PinImportPlanner::Plan empty = PinImportPlanner::plan(PinsDocument(), {});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.addCount() + empty.existingCount() + empty.unreadableCount() + empty.renamableCount(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
