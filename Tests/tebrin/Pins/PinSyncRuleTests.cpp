// The history and the merge settle a pin against a deletion by one rule, so devices converge.
#include "tebrin/History/HistoryTestStore.h"

#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {

const std::string self = "m-self";

class PinSyncRule : public test::HistoryStoreTest {
public:
    ClipEntry pinnedRow(const std::string& text, const std::string& key, int64_t rev, std::optional<std::string> by) {
        ClipEntry row = textRow(text);
        row.pin = ClipEntry::Pin{};
        row.pin->key = key;
        row.pin->rev = rev;
        row.pin->pos = "V";
        row.pin->by = std::move(by);
        return row;
    }
    static PinSyncRecord record(const std::string& key, int64_t rev, const std::string& by, const std::string& text) {
        PinSyncRecord r;
        r.key = key;
        r.rev = rev;
        r.by = by;
        r.kind = "text";
        r.text = text;
        r.cid = ContentID::text(text);
        r.pos = "V";
        return r;
    }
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
        writeRows({pinnedRow("text", "k", 5, c.pinBy)});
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

}  // namespace
}  // namespace varnoli
