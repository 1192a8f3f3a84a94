/*
 * Rows are written to the store file before a history opens on it, or added through the open
 * history, and the tests then compare what it lists, what the file holds and which files remain
 * beside it. They cover what shortens the history (lifetime, maximum count, the cap on recordings,
 * removal by hand) and what decides which rows are listed and in which order. The fixture's
 * settings and clock are shared with the open history, so a test changes them between calls and
 * the next call follows the new value.
 */
#include "HistoryTestStore.h"

#include <gmock/gmock.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;

using HistoryRetention = test::HistoryStoreTest;

// In milliseconds, like the row times; clock.advance() below takes seconds, so 40 * 86400 is 40
// days.
constexpr int64_t hour = 3'600'000;

// With a lifetime of one day only "old" goes, at 25 hours. A row of exactly 24 hours stays, a time
// of 0 never expires, and a pin protects at any age. The row first copied 1000 hours ago stays
// because its last copy, one hour old, is what counts.
TEST_F(HistoryRetention, ExpiryRemovesUnpinnedRowsPastTheirLifetime) {
    const int64_t now = nowMs();
    ClipEntry pinnedOld = textRow("pinned old", now - 25 * hour);
    pinnedOld.pin = ClipEntry::Pin{};
    ClipEntry recopied = textRow("copied again", now - hour);
    recopied.firstTsms = now - 1000 * hour;
    writeRows({textRow("old", now - 25 * hour), pinnedOld, textRow("at the cutoff", now - 24 * hour),
                        textRow("no time", 0), recopied, textRow("new", now)});
    auto history = open();  // lifetime off at load: nothing expires
    EXPECT_EQ(history->removeExpired(), 0);
    // The lifetime is an argument here, so the count answers for a setting not yet chosen, and it
    // removes nothing: all six rows are still listed.
    EXPECT_EQ(history->countExpiring(HistoryTTL::day1, now), 1);
    EXPECT_EQ(history->countExpiring(HistoryTTL::off, now), 0);
    EXPECT_EQ(history->recent().size(), 6u);

    settings.ttl = HistoryTTL::day1;
    EXPECT_EQ(history->removeExpired(), 1);
    EXPECT_EQ(lines().size(), 5u);
    // This is the file order reversed, not a sort by time: "no time" has time 0 and still stands
    // above "at the cutoff".
    EXPECT_THAT(texts(history->recent()), ElementsAre("new", "copied again", "no time", "at the cutoff", "pinned old"));

    settings.ttl = HistoryTTL::days30;
    clock.advance(40 * 86400);
    EXPECT_EQ(history->countExpiring(HistoryTTL::year1, nowMs()), 0);
    // The 40 days put "at the cutoff", "copied again" and "new" past 30 days, while none of them
    // reaches a year.
    EXPECT_EQ(history->removeExpired(), 3);
    EXPECT_THAT(texts(history->recent()), ElementsAre("no time", "pinned old"));
}

// Pinned rows count towards the maximum but are never dropped for it. With 12 rows, 3 pinned and a
// maximum of 10, the two oldest unpinned rows, 3 and 4, go. With 12 of 15 pinned, all three
// unpinned rows go and 12 stay, above the maximum.
TEST_F(HistoryRetention, TrimmingPassesOverPinnedRows) {
    struct Case {
        int rows;
        std::set<int> pinned;
        std::vector<std::string> survivors;  // oldest first
    };
    for (const Case& c : {Case{12, {0, 1, 2}, {"0", "1", "2", "5", "6", "7", "8", "9", "10", "11"}},
                          Case{15, {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14},
                               {"0", "1", "2", "3", "4", "5", "9", "10", "11", "12", "13", "14"}}}) {
        SCOPED_TRACE(c.rows);
        std::vector<ClipEntry> rows;
        for (int i = 0; i < c.rows; ++i) {
            rows.push_back(textRow(std::to_string(i), nowMs() - 100 + i));
            if (c.pinned.contains(i)) rows.back().pin = ClipEntry::Pin{};
        }
        writeRows(rows);
        settings.maxCount = 10;
        // Opening is enough to trim; the line count below shows that the shorter list also reached
        // the file.
        auto history = open();
        auto listed = texts(history->recent());
        std::reverse(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.survivors);
        EXPECT_EQ(lines().size(), c.survivors.size());
    }
}

// The cap takes recordings, not rows: all 501 rows stay, and the one with the oldest time loses
// its audio. That is row 250 at time 1000, against 2000 for row 0, so choosing by position would
// take the wrong one. Its pin does not protect it.
TEST_F(HistoryRetention, AtMost500RowsKeepARecording) {
    fs::create_directories(home / "audio");
    std::vector<ClipEntry> rows;
    for (int i = 0; i < 501; ++i) {
        // Store order is not time order: the oldest recording sits in the middle, pinned.
        ClipEntry row = textRow("r" + std::to_string(i), i == 250 ? 1000 : 2000 + i);
        row.audio = recordingName(i);
        row.audioSeconds = 1.5;
        row.spokenSeconds = 1.0;
        if (i == 250) row.pin = ClipEntry::Pin{};
        writeFile(home / "audio" / *row.audio, "RIFF");
        rows.push_back(row);
    }
    writeRows(rows);
    auto history = open();
    auto stored = history->recent();
    ASSERT_EQ(stored.size(), 501u);
    int withAudio = 0;
    for (const ClipEntry& row : stored) withAudio += row.audio ? 1 : 0;
    EXPECT_EQ(withAudio, 500);
    auto capped = std::find_if(stored.begin(), stored.end(), [](const ClipEntry& r) { return r.text == "r250"; });
    EXPECT_FALSE(capped->audio);
    EXPECT_FALSE(capped->audioSeconds);
    // The spoken length outlives the recording; only the file name and the audio length are
    // cleared with it.
    EXPECT_EQ(capped->spokenSeconds, 1.0);
    EXPECT_TRUE(capped->pin);
    EXPECT_FALSE(fs::exists(home / "audio" / recordingName(250)));
    EXPECT_TRUE(fs::exists(home / "audio" / recordingName(251)));
}

// Rows built afresh match the stored ones by content. The result counts rows removed, not rows
// asked for, so "a" given twice counts once. Removing unpinned rows notifies nobody.
TEST_F(HistoryRetention, RemovingRowsByContent) {
    auto history = open();
    history->add(textRow("a"));
    history->add(textRow("b"));
    EXPECT_EQ(history->remove(std::vector<ClipEntry>{}), 0);
    EXPECT_EQ(history->remove(std::vector<ClipEntry>{textRow("a"), textRow("a")}), 1);
    EXPECT_FALSE(history->remove(textRow("a")));
    EXPECT_TRUE(history->remove(textRow("b")));
    EXPECT_EQ(storeBytes(), "");
    EXPECT_EQ(notifications, 0);
}

TEST_F(HistoryRetention, RemovingAllRows) {
    auto history = open();
    history->add(textRow("pinned"));
    history->togglePin(textRow("pinned"));
    history->togglePin(textRow("pinned"));
    history->togglePin(textRow("pinned"));  // rev 3 under a new key
    // Copied out now, since the row that holds the key is removed below.
    const std::string key = *history->pinned().at(0).pin->key;
    const int before = notifications;

    // Only pinned rows and the pins kept: nothing to write.
    writeFile(store(), "marker");
    // The first argument says whether pins go too, the second whether their removal is meant for
    // other machines as well. Any write would replace the marker, so its survival proves there was
    // none.
    history->removeAll(false, false);
    EXPECT_EQ(readFile(store()), "marker");
    EXPECT_EQ(notifications, before);

    // Everything on this machine only: the pins' keys are suppressed, no tombstones are made.
    const size_t tombstones = pinStateJson()["tombstones"].size();
    history->add(textRow("plain"));
    history->removeAll(true, false);
    EXPECT_EQ(storeBytes(), "");
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(pinStateJson()["tombstones"].size(), tombstones);
    // The key is suppressed at the revision it had when removed: pin, unpin and pin again made 3.
    EXPECT_EQ(pinStateJson()["suppressed"], (nlohmann::json{{key, 3}}));

    // Everywhere: the vanished pin becomes a tombstone.
    history->addPinnedText("again", std::nullopt);
    const std::string second = *history->pinned().at(0).pin->key;
    history->removeAll(true, true);
    auto state = history->pinSyncState();
    EXPECT_TRUE(std::any_of(state.tombstones.begin(), state.tombstones.end(),
                            [&](const PinSyncTombstone& t) { return t.key == second; }));
}

// Rows that tie are listed with the one later in the store first. c and d share now - 30, so d
// leads; by copy count a and b tie at 2 and c and d at 1, which gives b, a, d, c.
TEST_F(HistoryRetention, ListingOrders) {
    const int64_t now = nowMs();
    ClipEntry a = textRow("a", now - 50);  // first copied earliest, copied twice
    a.firstTsms = now - 500;
    a.copyCount = 2;
    ClipEntry b = textRow("b", now - 40);
    b.copyCount = 2;
    ClipEntry c = textRow("c", now - 30);  // absent count counts as 1
    ClipEntry d = textRow("d", now - 30);
    d.firstTsms = now - 30;
    writeRows({a, b, c, d});
    auto history = open();
    EXPECT_THAT(texts(history->recent()), ElementsAre("d", "c", "b", "a"));
    settings.sortOrder = HistorySortOrder::firstCopiedAt;
    EXPECT_THAT(texts(history->recent()), ElementsAre("d", "c", "b", "a"));
    settings.sortOrder = HistorySortOrder::copyCount;
    EXPECT_THAT(texts(history->recent()), ElementsAre("b", "a", "d", "c"));

    // Copied again: on top with the last copy, in place with the first.
    history->add(textRow("a"));
    settings.sortOrder = HistorySortOrder::lastCopiedAt;
    EXPECT_THAT(texts(history->recent()), ElementsAre("a", "d", "c", "b"));
    settings.sortOrder = HistorySortOrder::firstCopiedAt;
    EXPECT_THAT(texts(history->recent()), ElementsAre("d", "c", "b", "a"));
}

// One existing file is enough to list the row, although "gone" is missing from the start; a row
// whose files have no path is not listed. Hiding is not removal: both rows keep their lines in the
// store.
TEST_F(HistoryRetention, AnEphemeralRowIsListedOnlyWhileAFileIsThere) {
    writeFile(scratch / "staged", "x");
    ClipEntry staged;
    staged.kind = "file";
    staged.tsms = nowMs();
    staged.cid = ContentID::text("staged");
    staged.owner = "o";
    staged.uid = "staged";
    staged.ephemeral = true;
    staged.files = std::vector<ClipEntry::FileElement>{{"gone", {}, {}, (scratch / "gone").string()},
                                                       {"staged", {}, {}, (scratch / "staged").string()}};
    ClipEntry noPaths = staged;
    // A content id of its own keeps this a second row instead of another copy of the first.
    noPaths.cid = ContentID::text("no paths");
    noPaths.files = std::vector<ClipEntry::FileElement>{{"x", {}, {}, {}}};
    auto history = open();
    history->add(staged);
    history->add(noPaths);
    EXPECT_EQ(history->recent().size(), 1u);
    fs::remove(scratch / "staged");
    EXPECT_TRUE(history->recent().empty());
    EXPECT_EQ(lines().size(), 2u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
