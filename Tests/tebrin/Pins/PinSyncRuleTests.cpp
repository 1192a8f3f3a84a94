// The history and the merge settle a pin against a deletion by one rule, so devices converge.
#include "tebrin/History/HistoryTestStore.h"

#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

const std::string self = "m-self";

class PinSyncRule : public test::HistoryStoreTest {
public:
    // Whether the merge keeps the pin when a device file holds both versions.
    static bool mergeKeepsPin(const PinSyncRecord& pin, const PinSyncTombstone& tombstone) {
        PinSyncDeviceFile one("dev-1", "n1", "one", 0, false, 0, {pin}, {});
        PinSyncDeviceFile two("dev-2", "n2", "two", 0, false, 0, {}, {tombstone});
        return !PinSyncMerge::merge({one, two}).pins.empty();
    }
};

TEST_F(PinSyncRule, ADeletionOfEqualRevisionAndDeviceUnpinsAsInTheMerge) {
    struct Case {
        int64_t tombRev;
        std::string tombBy;
        std::optional<std::string> pinBy;  // none: changed on this machine
    };
    for (const Case& c : {Case{5, "m-peer", "m-peer"}, Case{5, self, std::nullopt}, Case{5, "a-peer", "m-peer"},
                          Case{5, "z-peer", "m-peer"}, Case{4, "z-peer", "m-peer"}}) {
        SCOPED_TRACE(c.tombBy + " " + std::to_string(c.tombRev));
        std::filesystem::remove(pinState());
        writeRows({pinnedRow("text", "k", 5, "V", c.pinBy)});
        auto history = open();
        const PinSyncTombstone tombstone{"k", c.tombRev, c.tombBy, 1};
        PinSyncMerge::Result result;
        result.tombstones = {tombstone};
        result.maxRev = 5;
        history->applySyncedPins(result, self, {}, nullptr, nullptr);
        EXPECT_EQ(!history->pinned().empty(),
                  mergeKeepsPin(record("k", 5, c.pinBy.value_or(self), "text"), tombstone));
    }
}

TEST_F(PinSyncRule, APinDoesNotComeBackOverThisMachinesDeletionOfEqualRank) {
    struct Case {
        std::string by;
        bool comesBack;
    };
    // This machine's own deletion, kept without a device id, ranks as made by `self`.
    for (const Case& c : {Case{self, false}, Case{"a-peer", false}, Case{"z-peer", true}}) {
        SCOPED_TRACE(c.by);
        test::writeFile(pinState(), R"({"clock":5,"tombstones":[{"key":"k","rev":5,"by":"","at":1}]})");
        syncFolderSet = true;
        writeRows({textRow("other")});
        auto history = open();
        PinSyncMerge::Result result;
        result.pins = {record("k", 5, c.by, "text")};
        result.maxRev = 5;
        history->applySyncedPins(result, self, {}, nullptr, nullptr);
        EXPECT_EQ(history->pinned().size(), c.comesBack ? 1u : 0u);
        EXPECT_EQ(mergeKeepsPin(result.pins[0], {"k", 5, self, 1}), c.comesBack);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
