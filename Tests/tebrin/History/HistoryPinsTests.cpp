/*
 * Drives the pin operations a user can trigger: toggling, adding, editing, reordering and moving.
 * The tests build rows through a history opened on the fixture's store, change them, and then read
 * back the pinned list, the JSON in pin-state.json and the notification count. Positions given to
 * the calls are indexes into the pinned list, so they shift after an unpin or a move. Several
 * tests put "marker" into the store to tell a call that saves from one that does not.
 */
#include "HistoryTestStore.h"

#include "TebrinAPI/Pins/FractionalIndex.h"

#include <gmock/gmock.h>

#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;

using HistoryPins = test::HistoryStoreTest;

// The pinned rows' texts and orders, in pinned-list order.
std::vector<std::pair<std::string, int64_t>> orders(History& history) {
    std::vector<std::pair<std::string, int64_t>> result;
    for (const ClipEntry& row : history.pinned()) result.emplace_back(row.text.value_or("?"), row.pin->order);
    return result;
}

std::unique_ptr<History> withPins(test::HistoryStoreTest& t, const std::vector<std::string>& names) {
    // Loads whatever store is on disk, so a loop that calls this again must remove the store
    // first. The names take orders 0, 1, 2 and so on.
    auto history = t.open();
    for (const std::string& name : names) history->addPinnedText(name, std::nullopt);
    return history;
}

using Orders = std::vector<std::pair<std::string, int64_t>>;

TEST_F(HistoryPins, PinRenameReorderAndUnpinKeepThePinStateInStep) {
    // A stamped change takes the next clock value: pinning A gives 1, the rename 2, pinning B and
    // C 3 and 4, the reorder 5 and the unpin 6.
    auto history = open();
    history->add(textRow("A"));
    history->add(textRow("B"));
    history->add(textRow("C"));

    EXPECT_TRUE(history->togglePin(textRow("A")));
    ClipEntry::Pin a = *history->pinned().at(0).pin;
    // A key is a lower-case random UUID: the fixed 4 is its version, and 8, 9, a or b marks the
    // variant.
    EXPECT_TRUE(std::regex_match(*a.key, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(a.pos && FractionalIndex::isValid(*a.pos));
    EXPECT_EQ(a.rev, 1);
    EXPECT_FALSE(a.by);
    EXPECT_EQ(readFile(pinState()), R"({"clock":1,"tombstones":[]})");
    EXPECT_EQ(test::modeOf(pinState()), 0600u);

    // Outer blanks are trimmed and inner runs, the line break included, become one space.
    EXPECT_TRUE(history->updatePinned(0, std::nullopt, "  first \n pin "));
    EXPECT_EQ(history->pinned().at(0).pin->displayName, "first pin");
    EXPECT_EQ(history->pinned().at(0).pin->rev, 2);

    history->togglePin(textRow("B"));
    history->togglePin(textRow("C"));
    EXPECT_EQ(orders(*history), (Orders{{"A", 0}, {"B", 1}, {"C", 2}}));
    EXPECT_EQ(pinStateJson()["clock"], 4);

    // Moving C before B: one of the two had to take a new position, and only it a new revision.
    const auto before = history->pinned();
    EXPECT_TRUE(history->reorderPins({before[0].uid, before[2].uid, before[1].uid}));
    auto after = history->pinned();
    EXPECT_EQ(texts(after), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(after[0].pin, before[0].pin);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const ClipEntry& r) { return r.pin->rev == 5; }), 1);
    EXPECT_LT(*after[0].pin->pos, *after[1].pin->pos);
    EXPECT_LT(*after[1].pin->pos, *after[2].pin->pos);

    // Unpinning the middle pin renumbers the last one but stamps nothing on it.
    const std::string cKey = *after[1].pin->key;
    const auto bRev = after[2].pin->rev;
    // B drops from order 2 to 1 at its old revision; the new revision 6 goes to the tombstone left
    // for C.
    history->unpin({1});
    EXPECT_EQ(orders(*history), (Orders{{"A", 0}, {"B", 1}}));
    EXPECT_EQ(history->pinned().at(1).pin->rev, bRev);
    auto state = pinStateJson();
    EXPECT_EQ(state["clock"], 6);
    ASSERT_EQ(state["tombstones"].size(), 1u);
    EXPECT_EQ(state["tombstones"][0], (nlohmann::json{{"key", cKey}, {"rev", 6}, {"by", ""}, {"at", nowMs()}}));
    EXPECT_FALSE(state.contains("suppressed"));

    // Pinned again, the same row is a new pin with a new key.
    history->togglePin(textRow("C"));
    // The tombstone for the old key stays, so a pin that reused the key could be struck by it.
    EXPECT_NE(history->pinned().at(2).pin->key, cKey);
    EXPECT_EQ(pinStateJson()["tombstones"].size(), 1u);
    // Four pinnings, a rename, a reorder and an unpin make seven; the three add calls do not
    // count.
    EXPECT_EQ(notifications, 7);
}

TEST_F(HistoryPins, TogglingAndUnpinning) {
    auto history = open();
    EXPECT_FALSE(history->togglePin(textRow("absent")));
    EXPECT_EQ(notifications, 0);
    for (const char* text : {"a", "b", "c"}) {
        history->add(textRow(text));
        history->togglePin(textRow(text));
    }
    EXPECT_TRUE(history->isPinned(textRow("b")));
    history->togglePin(textRow("b"));
    EXPECT_FALSE(history->isPinned(textRow("b")));
    EXPECT_EQ(orders(*history), (Orders{{"a", 0}, {"c", 1}}));

    // An empty selection still writes and notifies.
    writeFile(store(), "marker");
    const int before = notifications;
    history->unpin({});
    EXPECT_NE(readFile(store()), "marker");
    EXPECT_EQ(notifications, before + 1);
    // 7 is out of range and ignored; with "a" gone, "c" moves from order 1 to 0.
    history->unpin({0, 7});
    EXPECT_EQ(orders(*history), (Orders{{"c", 0}}));
}

TEST_F(HistoryPins, AddingAPinnedText) {
    auto history = open();
    EXPECT_FALSE(history->addPinnedText("", "name"));
    // The result is an optional position. Position 0 is a success, so a caller must test whether
    // there is a value, not whether it is nonzero.
    EXPECT_EQ(history->addPinnedText("  ", "   "), 0);  // blanks are a text; a blank name is no name
    EXPECT_FALSE(history->pinned().at(0).pin->displayName);

    // An unpinned old row is pinned where it stands.
    history->add(textRow("old", 5000));
    history->add(textRow("newer"));
    EXPECT_EQ(history->addPinnedText("old", "Old"), 1);
    ClipEntry old = history->recent().at(1);
    EXPECT_EQ(old.text, "old");
    EXPECT_EQ(old.tsms, 5000);
    EXPECT_EQ(old.pin->displayName, "Old");

    // Already pinned: its position; a new name renames it, no name changes nothing.
    writeFile(store(), "marker");
    const int before = notifications;
    EXPECT_EQ(history->addPinnedText("old", std::nullopt), 1);
    EXPECT_EQ(readFile(store()), "marker");
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(history->addPinnedText("old", "Renamed"), 1);
    EXPECT_EQ(history->pinned().at(1).pin->displayName, "Renamed");
    EXPECT_EQ(notifications, before + 1);

    // A new text becomes a new, newest row.
    EXPECT_EQ(history->addPinnedText("fresh", std::nullopt), 2);
    EXPECT_EQ(history->recent().at(0).text, "fresh");
    EXPECT_EQ(history->recent().at(0).owner, "owner-1");
}

TEST_F(HistoryPins, EditingAPin) {
    auto history = withPins(*this, {"one", "two"});
    history->add(textRow("loose"));
    history->addPinnedText("named", "Name");

    EXPECT_FALSE(history->updatePinned(5, "x", std::nullopt));
    EXPECT_FALSE(history->updatePinned(0, "one", std::nullopt));
    EXPECT_FALSE(history->updatePinned(0, "", std::nullopt));
    EXPECT_FALSE(history->updatePinned(2, std::nullopt, " Name "));
    // The two optionals differ: no text leaves the text as it is, but no name removes the name. A
    // caller that edits just the text must pass the present name along to keep it.
    EXPECT_TRUE(history->updatePinned(2, std::nullopt, std::nullopt));  // clears the name
    EXPECT_FALSE(history->pinned().at(2).pin->displayName);

    // Colliding texts: the other row goes, pinned or not.
    EXPECT_FALSE(history->pinnedConflict(0, "one"));
    EXPECT_FALSE(history->pinnedConflict(0, "nowhere"));
    EXPECT_EQ(history->pinnedConflict(0, "loose")->text, "loose");
    EXPECT_EQ(history->pinnedConflict(0, "two")->text, "two");
    // The pinned "two" is removed and the gap closes, so "named" goes from order 2 to 1.
    EXPECT_TRUE(history->updatePinned(0, "two", std::nullopt));
    EXPECT_EQ(orders(*history), (Orders{{"two", 0}, {"named", 1}}));
    EXPECT_EQ(history->pinned().at(0).cid, ContentID::text("two"));
    EXPECT_TRUE(history->updatePinned(0, "loose", "Renamed"));
    // The edited pin keeps its older place below "named"; the loose row that had this text is
    // gone.
    EXPECT_EQ(texts(history->recent()), (std::vector<std::string>{"named", "loose"}));
}

TEST_F(HistoryPins, ReorderingByUids) {
    auto history = withPins(*this, {"a", "b", "c"});
    history->add(textRow("plain"));
    auto pins = history->pinned();
    const int before = notifications;
    // The list must name each pinned row exactly once. These repeat a uid, leave one out or name
    // an unpinned row, and are refused without a notification.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {pins[0].uid, pins[0].uid, pins[1].uid}, {pins[0].uid, pins[1].uid}, {pins[0].uid, pins[1].uid, "uid-plain"}})
        EXPECT_FALSE(history->reorderPins(bad));
    EXPECT_EQ(notifications, before);

    writeFile(store(), "marker");
    // The order is unchanged, so nothing is written, yet the call succeeds and notifies.
    EXPECT_TRUE(history->reorderPins({pins[0].uid, pins[1].uid, pins[2].uid}));
    EXPECT_EQ(readFile(store()), "marker");
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(HistoryPins, MovingPins) {
    struct Case {
        std::set<int> indexes;
        int offset;
        std::vector<std::string> expected;
    };
    // The selected pins move together: {1, 2} by -1 puts B and C before A. A block already at the
    // end it moves towards stays put, and an empty or out-of-range selection moves nothing. The
    // notification comes in all six cases.
    for (const Case& c : {Case{{1, 2}, -1, {"B", "C", "A", "D"}}, Case{{0, 1}, -1, {"A", "B", "C", "D"}},
                          Case{{1, 2}, 1, {"A", "D", "B", "C"}}, Case{{3}, 1, {"A", "B", "C", "D"}},
                          Case{{}, 1, {"A", "B", "C", "D"}}, Case{{9}, -1, {"A", "B", "C", "D"}}}) {
        // Without this, the four pins of the case before would be loaded again in their moved
        // order.
        std::filesystem::remove(store());
        auto history = withPins(*this, {"A", "B", "C", "D"});
        const int before = notifications;
        history->movePinsBy(c.indexes, c.offset);
        EXPECT_EQ(texts(history->pinned()), c.expected);
        EXPECT_EQ(notifications, before + 1);
    }

    struct Target {
        std::set<int> indexes;
        int to;
        int result;
        std::vector<std::string> expected;
    };
    // The target is a gap in the list as it stands before the move, and the result is where the
    // first moved pin lands. For {0, 1} to 3 the gap is before D, and taking out the two pins
    // above it gives 3 - 2 = 1. 99 is cut to 4, less the one taken out gives 3. A selection that
    // matches no pin returns 0.
    for (const Target& c : {Target{{0, 1}, 3, 1, {"C", "A", "B", "D"}}, Target{{0}, 99, 3, {"B", "C", "D", "A"}},
                            Target{{3}, 0, 0, {"D", "A", "B", "C"}}, Target{{7}, 1, 0, {"A", "B", "C", "D"}}}) {
        std::filesystem::remove(store());
        auto history = withPins(*this, {"A", "B", "C", "D"});
        EXPECT_EQ(history->movePinsTo(c.indexes, c.to), c.result);
        EXPECT_EQ(texts(history->pinned()), c.expected);
        auto rows = history->pinned();
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].pin->order, int64_t(i));
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
