/*
 * Applies hand-built merge results to a history and checks which pins, tombstones and files
 * change. A test seeds pin-state.json and the rows before open(), because loading reads both, then
 * passes a result through applySyncedPins and looks at the pinned rows and the pin state. Where
 * "marker" is written into the store after opening, finding it there later proves that nothing was
 * saved. The return value tells whether the result changed anything here.
 */
#include "HistoryTestStore.h"

#include "TebrinAPI/Pins/PinSyncMerge.h"

#include <gmock/gmock.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Sorts between "a-other" and "z-other", so a tie on the revision can go either way against this
// machine.
const std::string self = "m-self";

class HistoryPinSync : public test::HistoryStoreTest {
public:
    // maxRev has to cover the pins and the tombstones alike. The loops read r because the
    // parameters have been moved from.
    static PinSyncMerge::Result result(std::vector<PinSyncRecord> pins, std::vector<PinSyncTombstone> tombstones = {}) {
        PinSyncMerge::Result r;
        r.pins = std::move(pins);
        r.tombstones = std::move(tombstones);
        for (const auto& pin : r.pins) r.maxRev = std::max(r.maxRev, pin.rev);
        for (const auto& tombstone : r.tombstones) r.maxRev = std::max(r.maxRev, tombstone.rev);
        return r;
    }

    // No image callbacks are passed, so this serves text records; the image test calls
    // applySyncedPins directly.
    static bool apply(History& history, const PinSyncMerge::Result& r, const std::set<std::string>& published = {}) {
        return history.applySyncedPins(r, self, published, nullptr, nullptr);
    }

    std::optional<ClipEntry> pinWithKey(History& history, const std::string& key) {
        for (const ClipEntry& row : history.pinned())
            if (row.pin->key == key) return row;
        return std::nullopt;
    }
};

TEST_F(HistoryPinSync, AVersionWinsByRevisionThenByDevice) {
    struct Case {
        std::optional<std::string> localBy;
        int64_t rev;
        std::string by;
        bool wins;
    };
    // The higher revision wins whatever the device. At equal revisions the greater device id wins,
    // and a local pin without one counts as self: at 5 against 5, "z-other" beats "m-self" and
    // "a-other" does not. Full equality changes nothing.
    for (const Case& c : {Case{std::nullopt, 5, self, false}, Case{std::nullopt, 5, "a-other", false},
                          Case{std::nullopt, 5, "z-other", true}, Case{std::nullopt, 4, "z-other", false},
                          Case{std::nullopt, 6, "a-other", true}, Case{"m-peer", 5, "n-peer", true},
                          Case{"m-peer", 5, "l-peer", false}, Case{"m-peer", 5, "m-peer", false}}) {
        SCOPED_TRACE(c.by + " " + std::to_string(c.rev));
        // The clock saved by the case before would otherwise carry over into this one.
        fs::remove(pinState());
        writeRows({pinnedRow("text", "k", 5, "V", c.localBy)});
        auto history = open();
        writeFile(store(), "marker");
        // Text and position equal the local ones, so the name alone shows which version was kept.
        EXPECT_EQ(apply(*history, result({record("k", c.rev, c.by, "text", "V", "Renamed")})), c.wins);
        auto pin = history->pinned().at(0).pin;
        EXPECT_EQ(pin->displayName == "Renamed", c.wins);
        if (c.wins) {
            EXPECT_EQ(pin->rev, c.rev);
            EXPECT_EQ(pin->by, c.by);
        } else {
            EXPECT_EQ(readFile(store()), "marker");  // nothing changed, nothing written
        }
    }
}

TEST_F(HistoryPinSync, TombstonesUnpinAreAdoptedAndForgotten) {
    writeFile(pinState(), R"({"clock":7,"tombstones":[{"key":"published","rev":2,"by":"","at":1},)"
                          R"({"key":"unpublished","rev":3,"by":"","at":1},{"key":"older","rev":1,"by":"","at":1}]})");
    // The tombstones date from time 1, far more than 90 days ago; without a sync folder, loading
    // would drop them.
    syncFolderSet = true;
    writeRows({pinnedRow("beaten", "kb", 4, "V"), pinnedRow("newer", "kn", 7, "W")});
    auto history = open();
    // "kb" at 5 beats the pin at 4 and unpins it, while "kn" at 6 loses to the pin at 7.
    // "published" is in the published set and absent from the result, so it is forgotten;
    // "unpublished" is in neither and stays.
    EXPECT_TRUE(apply(*history, result({}, {{"kb", 5, "peer", 10}, {"kn", 6, "peer", 11}, {"older", 2, "peer", 12}}),
                      {"published"}));

    EXPECT_EQ(history->pinned().size(), 1u);
    EXPECT_EQ(history->pinned().at(0).text, "newer");
    EXPECT_EQ(history->recent().size(), 2u);  // the unpinned row stays
    std::map<std::string, PinSyncTombstone> tombstones;
    for (const auto& t : history->pinSyncState().tombstones) tombstones[t.key] = t;
    // Counted before the lookups below, because operator[] on a map inserts a missing key.
    EXPECT_EQ(tombstones.size(), 4u);
    EXPECT_EQ(tombstones["kb"], (PinSyncTombstone{"kb", 5, "peer", 10}));  // the merge's, not one of our own
    EXPECT_EQ(tombstones["kn"], (PinSyncTombstone{"kn", 6, "peer", 11}));
    EXPECT_EQ(tombstones["older"], (PinSyncTombstone{"older", 2, "peer", 12}));
    EXPECT_TRUE(tombstones.contains("unpublished"));
    EXPECT_EQ(notifications, 1);
}

TEST_F(HistoryPinSync, ContentEditedElsewhereReplacesTheRowsText) {
    writeRows({textRow("new text"), pinnedRow("old text", "k", 1, "V"), pinnedRow("other pin", "k2", 1, "W")});
    auto history = open();
    const std::string uid = pinWithKey(*history, "k")->uid;
    // The loose row already holds the incoming text. The pinned row takes that text and keeps its
    // uid, and the loose one goes, so three rows become two.
    EXPECT_TRUE(apply(*history, result({record("k", 2, "peer", "new text", "V")})));
    auto row = pinWithKey(*history, "k");
    EXPECT_EQ(row->text, "new text");
    EXPECT_EQ(row->cid, ContentID::text("new text"));
    EXPECT_EQ(row->uid, uid);
    EXPECT_EQ(row->pin->rev, 2);
    EXPECT_EQ(row->pin->by, "peer");
    EXPECT_EQ(history->recent().size(), 2u);
}

TEST_F(HistoryPinSync, APinOnlyElsewhereComesHereUnlessSuppressedOrDeleted) {
    writeFile(pinState(), R"({"clock":1,"tombstones":[{"key":"dead","rev":5,"by":"","at":1}],"suppressed":{"quiet":3}})");
    syncFolderSet = true;
    ClipEntry loose = textRow("already here", 1234);
    writeRows({loose, pinnedRow("pinned here", "mine", 1, "z")});
    auto history = open();

    // Ignored: suppressed at that revision, deleted here later, or pinned here under another key.
    EXPECT_FALSE(apply(*history, result({record("quiet", 3, "peer", "q", "a"), record("dead", 4, "peer", "d", "b"),
                                         record("other", 2, "peer", "pinned here", "c")})));
    EXPECT_EQ(history->pinned().size(), 1u);

    // Newer than the suppression and the tombstone; present unpinned; or new.
    EXPECT_TRUE(apply(*history, result({record("quiet", 4, "peer", "q", "a"), record("dead", 5, "peer", "d", "b"),
                                        record("adopt", 2, "peer", "already here", "c", "Named")})));
    auto adopted = pinWithKey(*history, "adopt");
    ASSERT_TRUE(adopted);
    // The loose row itself was pinned, keeping its uid and time, instead of a second row being
    // added for the same content.
    EXPECT_EQ(adopted->uid, loose.uid);
    EXPECT_EQ(adopted->tsms, 1234);
    EXPECT_EQ(adopted->pin->displayName, "Named");
    auto quiet = pinWithKey(*history, "quiet");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->owner, "owner-1");
    EXPECT_EQ(quiet->pin->rev, 4);
    // The record has revision 5, the same as the tombstone, and gets through on the device id:
    // "peer" sorts after "m-self".
    EXPECT_TRUE(pinWithKey(*history, "dead"));
    // Sorted by position: "a" < "b" < "c" < the local "z".
    EXPECT_EQ(texts(history->pinned()), (std::vector<std::string>{"q", "d", "already here", "pinned here"}));
}

TEST_F(HistoryPinSync, ImagePinsWaitUntilTheirFilesCanBeRead) {
    auto history = open();
    const std::vector<ContentID::Representation> image{{"public.png", "png"}};
    PinSyncRecord r = record("img", 3, "peer", "", "V");
    r.kind = "image";
    r.text.reset();
    r.cid = ContentID::image(image);
    r.width = 100;
    bool readable = false;
    // Captures readable by reference, so setting it later lets the same record succeed on the
    // second apply.
    History::SyncedImages images = [&](const PinSyncRecord&) {
        return readable ? std::optional(image) : std::nullopt;
    };
    History::Materialize materialize = [](const std::vector<ContentID::Representation>&, const std::string&) {
        return std::optional<History::ImageSize>({640.5, 480.5});
    };
    EXPECT_FALSE(history->applySyncedPins(result({r}), self, {}, images, materialize));
    EXPECT_FALSE(fs::exists(store()));
    readable = true;
    EXPECT_TRUE(history->applySyncedPins(result({r}), self, {}, images, materialize));
    auto row = history->pinned().at(0);
    EXPECT_EQ(row.kind, "image");
    // The record's own width is kept over the 640.5 reported; the test sets no height, so that
    // comes from materialize, 480.5 cut to 480.
    EXPECT_EQ(row.width, 100);
    EXPECT_EQ(row.height, 480);
    EXPECT_EQ(row.pin->key, "img");
}

TEST_F(HistoryPinSync, EqualPositionsAreOrderedByKeyAndThenMadeDistinct) {
    auto history = open();
    EXPECT_TRUE(apply(*history, result({record("k2", 1, "peer", "second", "V"), record("k1", 1, "peer", "first", "V")})));
    auto pins = history->pinned();
    EXPECT_EQ(texts(pins), (std::vector<std::string>{"first", "second"}));
    EXPECT_LT(*pins[0].pin->pos, *pins[1].pin->pos);
    // Only the pin whose position had to change was stamped here.
    EXPECT_EQ(std::count_if(pins.begin(), pins.end(), [](const ClipEntry& r) { return !r.pin->by; }), 1);
    // Both pins arrive at revision 1, so the one given a new position takes 2.
    EXPECT_EQ(pinStateJson()["clock"], 2);

    // The same result again changes nothing.
    writeFile(store(), "marker");
    const int before = notifications;
    // A pin stamped here has no by, and a merge result names this machine instead, hence
    // value_or(self). The same revision from the same device is no win.
    auto state = result({record("k1", pins[0].pin->rev.value(), pins[0].pin->by.value_or(self), "first", *pins[0].pin->pos),
                         record("k2", pins[1].pin->rev.value(), pins[1].pin->by.value_or(self), "second", *pins[1].pin->pos)});
    EXPECT_FALSE(apply(*history, state));
    EXPECT_EQ(readFile(store()), "marker");
    EXPECT_EQ(notifications, before);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
