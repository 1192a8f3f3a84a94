/*
 * Drives PinSyncMerge::merge with device files built in memory and compares the pins, tombstones,
 * maxRev and liveDevices it returns. The builders pin, tomb and device derive the secondary fields
 * from key, revision and id, so a test spells out just the values that decide its outcome.
 * winnerOf condenses a merge into a short text, which lets one table of cases run in both file
 * orders. The tests share no state.
 */
#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Without an explicit cid, different keys get different contents. Pass the same cid under two keys
// to bring the one-pin-per-content rule into play. The closing 100 + rev dates the record, so
// revision 9 gives 109.
PinSyncRecord pin(std::string key, int64_t rev, std::string by, std::string pos = "V", std::string cid = "") {
    if (cid.empty()) cid = "cid-" + key;
    return {key, rev, by, "text", "t-" + key, std::nullopt, std::nullopt, std::nullopt, std::nullopt, pos, cid, 100 + rev};
}

// The base of 1000, against 100 for pins, makes a supplied deletion distinguishable from one the
// merge derives from a pin.
PinSyncTombstone tomb(std::string key, int64_t rev, std::string by) { return {key, rev, by, 1000 + rev}; }

// The lowest lastMergedRev among live devices is the floor for dropping tombstones; with 0,
// deletions of positive revision survive.
PinSyncDeviceFile device(std::string id, int64_t lastMergedRev, std::vector<PinSyncRecord> pins,
                         std::vector<PinSyncTombstone> tombstones = {}, bool retired = false) {
    return PinSyncDeviceFile(id, "nonce-" + id, "Mac", lastMergedRev, retired, 0, pins, tombstones);
}

// The winner for key "k" when `first` is met before `second`, as "pin r b" or "tomb r b".
std::string winnerOf(std::vector<PinSyncRecord> pins, std::vector<PinSyncTombstone> tombs, bool pinFirst) {
    std::vector<PinSyncDeviceFile> files;
    // Pin and tombstone sit in separate files, so the file order decides which the merge meets
    // first.
    if (pinFirst) files = {device("x", 0, pins), device("y", 0, {}, tombs)};
    else files = {device("x", 0, {}, tombs), device("y", 0, pins)};
    PinSyncMerge::Result result = PinSyncMerge::merge(files);
    // Pins are looked at first, so a "tomb" answer also proves that no pin survived.
    if (!result.pins.empty()) return "pin " + std::to_string(result.pins[0].rev) + " " + result.pins[0].by;
    if (!result.tombstones.empty()) {
        return "tomb " + std::to_string(result.tombstones[0].rev) + " " + result.tombstones[0].by;
    }
    return "nothing";
}

TEST(PinSyncMerge, aHigherRevThenAGreaterDeviceIdWinsAndATieGoesToTheDeletion) {
    // pin against pin, in both orders
    for (bool reversed : {false, true}) {
        // Revisions are equal at 5, so the device id decides: "b" is greater than "a".
        std::vector<PinSyncDeviceFile> files = {device("x", 0, {pin("k", 5, "a")}), device("y", 0, {pin("k", 5, "b")})};
        if (reversed) std::reverse(files.begin(), files.end());
        EXPECT_EQ(PinSyncMerge::merge(files).pins.at(0).by, "b");
        // Revision is compared before device id: 6 by "a" beats 5 by "z". The assignment also
        // undoes the reversal above.
        files = {device("x", 0, {pin("k", 6, "a")}), device("y", 0, {pin("k", 5, "z")})};
        if (reversed) std::reverse(files.begin(), files.end());
        EXPECT_EQ(PinSyncMerge::merge(files).pins.at(0).rev, 6);
    }
    // pin against tombstone: the same winner whichever comes first
    struct Case { PinSyncRecord p; PinSyncTombstone t; std::string winner; };
    const Case cases[] = {
        {pin("k", 5, "b"), tomb("k", 5, "a"), "pin 5 b"},
        {pin("k", 5, "a"), tomb("k", 5, "a"), "tomb 5 a"},
        {pin("k", 6, "a"), tomb("k", 5, "a"), "pin 6 a"},
        {pin("k", 7, "a"), tomb("k", 6, "z"), "pin 7 a"},
        {pin("k", 5, "a"), tomb("k", 5, "b"), "tomb 5 b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winnerOf({c.p}, {c.t}, true), c.winner) << c.winner;
        EXPECT_EQ(winnerOf({c.p}, {c.t}, false), c.winner) << c.winner;
    }
}

TEST(PinSyncMerge, ofTwoEqualEntriesTheFirstStays) {
    // The two records tie on revision and device, and differ in pos to show which copy was kept.
    // An entry is replaced only by a strictly greater one, so order-independent results need such
    // ties to be identical copies.
    PinSyncRecord first = pin("k", 5, "a", "F");
    PinSyncRecord second = pin("k", 5, "a", "k");
    EXPECT_EQ(PinSyncMerge::merge({device("x", 0, {first}), device("y", 0, {second})}).pins.at(0).pos, "F");
    EXPECT_EQ(PinSyncMerge::merge({device("y", 0, {second}), device("x", 0, {first})}).pins.at(0).pos, "k");
}

TEST(PinSyncMerge, sortsPinsByPositionAndTombstonesByKeyWhateverTheFileOrder) {
    std::vector<PinSyncDeviceFile> files = {
        device("b", 0, {pin("k3", 1, "b", "F"), pin("k1", 2, "b", "k")}, {tomb("t2", 3, "b")}),
        device("a", 0, {pin("k2", 1, "a", "F")}, {tomb("t1", 4, "a")}),
    };
    PinSyncMerge::Result forward = PinSyncMerge::merge(files);
    std::reverse(files.begin(), files.end());
    EXPECT_EQ(PinSyncMerge::merge(files), forward);

    std::vector<std::string> keys;
    for (const auto& p : forward.pins) keys.push_back(p.key);
    // "F" sorts before "k" because upper case precedes lower case in byte order.
    EXPECT_EQ(keys, (std::vector<std::string>{"k2", "k3", "k1"}));  // equal pos "F": by key
    ASSERT_EQ(forward.tombstones.size(), 2u);
    EXPECT_EQ(forward.tombstones[0].key, "t1");
    // The 4 comes from tombstone t1; the highest pin revision is 2.
    EXPECT_EQ(forward.maxRev, 4);
    EXPECT_EQ(forward.liveDevices, (std::vector<std::string>{"a", "b"}));
}

TEST(PinSyncMerge, oneContentStaysPinnedUnderItsSmallestKey) {
    // The smaller key decides, not the revision: k1 at 3 stays although k2 is at 9.
    PinSyncMerge::Result result = PinSyncMerge::merge({
        device("a", 0, {pin("k2", 9, "a", "F", "same")}),
        device("b", 0, {pin("k1", 3, "b", "k", "same")}),
    });
    ASSERT_EQ(result.pins.size(), 1u);
    EXPECT_EQ(result.pins[0].key, "k1");
    // The duplicate is deleted one revision above its pin, dated by the row's last copy.
    EXPECT_EQ(result.tombstones, (std::vector<PinSyncTombstone>{{"k2", 10, "a", 109}}));
    // The deletion made during the merge counts towards maxRev.
    EXPECT_EQ(result.maxRev, 10);
}

TEST(PinSyncMerge, aDuplicateAtTheTopRevisionIsStillDeleted) {
    // Adding one here would overflow a signed 64-bit integer, so the deletion keeps the pin's own
    // revision.
    const int64_t top = std::numeric_limits<int64_t>::max();
    PinSyncMerge::Result result = PinSyncMerge::merge({
        device("a", 0, {pin("k1", 1, "a", "F", "same"), pin("k2", top, "a", "k", "same")}),
    });
    ASSERT_EQ(result.tombstones.size(), 1u);
    EXPECT_EQ(result.tombstones[0].rev, top);
    EXPECT_EQ(result.maxRev, top);
    // Published again by its device, the deletion beats the pin of equal rev and device.
    PinSyncMerge::Result again = PinSyncMerge::merge({
        device("a", 0, {pin("k1", 1, "a", "F", "same"), pin("k2", top, "a", "k", "same")}, result.tombstones),
    });
    EXPECT_EQ(again.pins.size(), 1u);
    // Merging the published deletion again yields the same tombstone, so the result is stable.
    EXPECT_EQ(again.tombstones, result.tombstones);
}

TEST(PinSyncMerge, tombstonesAtOrBelowTheLiveFloorAreDropped) {
    std::vector<PinSyncTombstone> tombs = {tomb("t4", 4, "a"), tomb("t5", 5, "a"), tomb("t6", 6, "a")};
    // The floor is min(7, 5) = 5: t4 and t5 go, t6 stays.
    PinSyncMerge::Result result = PinSyncMerge::merge({device("a", 7, {}, tombs), device("b", 5, {})});
    ASSERT_EQ(result.tombstones.size(), 1u);
    EXPECT_EQ(result.tombstones[0].key, "t6");
    // No entry exceeds 6; the 7 is device a's lastMergedRev.
    EXPECT_EQ(result.maxRev, 7);
    // A device that never merged keeps every positive deletion.
    result = PinSyncMerge::merge({device("a", 7, {}, tombs), device("b", 0, {})});
    EXPECT_EQ(result.tombstones.size(), 3u);
}

TEST(PinSyncMerge, retiredFilesAndEmptyKeysContributeNothing) {
    PinSyncMerge::Result empty = PinSyncMerge::merge({});
    EXPECT_EQ(empty, PinSyncMerge::Result{});
    // The retired file and the empty keys carry the highest revisions, so a leak from them would
    // show in maxRev. Device "a" appears in two files but is listed once, and the 3 is the second
    // file's lastMergedRev.
    PinSyncMerge::Result result = PinSyncMerge::merge({
        device("gone", 50, {pin("k9", 40, "gone")}, {tomb("t9", 41, "gone")}, true),
        device("a", 2, {pin("", 99, "a"), pin("k1", 1, "a")}, {tomb("", 98, "a")}),
        device("a", 3, {pin("k1", 1, "a")}),
    });
    ASSERT_EQ(result.pins.size(), 1u);
    EXPECT_EQ(result.pins[0].key, "k1");
    EXPECT_TRUE(result.tombstones.empty());
    EXPECT_EQ(result.maxRev, 3);
    EXPECT_EQ(result.liveDevices, std::vector<std::string>{"a"});
    EXPECT_EQ(PinSyncMerge::merge({device("gone", 50, {pin("k9", 40, "gone")}, {}, true)}), PinSyncMerge::Result{});
}

TEST(PinSyncMerge, maxRevIsTheHighestRevisionOfPinsAndDeletions) {
    // The deletion at 8 beats both pins, at 5 and 6, so no pin is left to supply maxRev.
    PinSyncMerge::Result result = PinSyncMerge::merge({
        device("a", 0, {pin("k", 5, "z")}, {tomb("k", 8, "a")}),
        device("b", 0, {pin("k", 6, "b")}),
    });
    EXPECT_TRUE(result.pins.empty());
    EXPECT_EQ(result.maxRev, 8);
    result = PinSyncMerge::merge({device("a", 0, {pin("k", 9, "a")}), device("b", 0, {pin("k", 7, "b")})});
    EXPECT_EQ(result.maxRev, 9);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
