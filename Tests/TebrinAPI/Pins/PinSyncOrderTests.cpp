// Every device must reach the same pins from the same files: encoding is stable and the merge
// does not depend on the order in which the files were listed.
#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

PinSyncRecord pin(std::string key, int64_t rev, std::string by, std::string pos, std::string cid) {
    return {key, rev, by, "text", "t-" + cid, std::nullopt, std::nullopt, std::nullopt, std::nullopt, pos, cid, rev};
}

TEST(PinSyncOrder, EncodingAFileTwiceGivesTheSameBytes) {
    PinSyncDeviceFile file("dev-a", "nonce", "host", 7, false, 123,
                           {pin("k1", 3, "dev-a", "V", "c1"), pin("k2", 4, "dev-b", "W", "c2")},
                           {{"k3", 5, "dev-a", 9}});
    file.pins[0].name = "A name with / and \"quotes\" and \u00e9";
    auto first = file.encoded();
    ASSERT_TRUE(first);
    EXPECT_EQ(file.encoded(), first);
    auto decoded = PinSyncDeviceFile::decode(*first);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoded(), first);
}

TEST(PinSyncOrder, MergingTheSameFilesInAnyOrderGivesTheSameResult) {
    // Ties of every kind: equal revisions from different devices, a pin and a deletion of equal
    // revision and device, one content under two keys, a retired file.
    std::vector<PinSyncDeviceFile> files = {
        PinSyncDeviceFile("dev-a", "na", "a", 4, false, 0,
                          {pin("k1", 5, "dev-a", "V", "c1"), pin("k2", 3, "dev-a", "W", "c2"),
                           pin("k4", 2, "dev-a", "X", "c4")},
                          {}),
        PinSyncDeviceFile("dev-b", "nb", "b", 2, false, 0,
                          {pin("k1", 5, "dev-b", "U", "c1"), pin("k5", 3, "dev-b", "V", "c4")},
                          {{"k2", 3, "dev-a", 1}, {"k6", 6, "dev-b", 1}}),
        PinSyncDeviceFile("dev-c", "nc", "c", 9, false, 0, {pin("k2", 3, "dev-a", "W", "c2")}, {{"k1", 5, "dev-b", 2}}),
        PinSyncDeviceFile("dev-d", "nd", "d", 0, true, 0, {}, {}),
    };
    std::vector<size_t> order = {0, 1, 2, 3};
    const PinSyncMerge::Result expected = PinSyncMerge::merge(files);
    EXPECT_FALSE(expected.pins.empty());
    EXPECT_FALSE(expected.tombstones.empty());
    do {
        std::vector<PinSyncDeviceFile> shuffled;
        for (size_t i : order) shuffled.push_back(files[i]);
        EXPECT_EQ(PinSyncMerge::merge(shuffled), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
