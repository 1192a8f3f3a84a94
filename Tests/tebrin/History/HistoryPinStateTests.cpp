#include "HistoryTestStore.h"

#include <gmock/gmock.h>

#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using ::testing::HasSubstr;

using HistoryPinState = test::HistoryStoreTest;

constexpr int64_t day = 86'400'000;

// A pinned row whose sync fields are complete, so loading stamps nothing on it.
ClipEntry syncedPin(ClipEntry row, const std::string& key, int64_t rev, const std::string& pos) {
    row.pin = ClipEntry::Pin{};
    row.pin->key = key;
    row.pin->rev = rev;
    row.pin->pos = pos;
    return row;
}

std::string tombstone(const std::string& key, int64_t rev, int64_t at) {
    return R"({"key":")" + key + R"(","rev":)" + std::to_string(rev) + R"(,"by":"","at":)" + std::to_string(at) + "}";
}

// The clock never falls below a revision the rows or kept tombstones already carry, whatever
// pin-state.json holds.
TEST_F(HistoryPinState, LoadingRaisesTheClockToTheRevisionsFound) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        int64_t expected;
    };
    const std::string recent = tombstone("gone", 12, nowMs() - day);
    for (const Case& c : {Case{"lower clock", R"({"clock":5,"tombstones":[]})", 9},
                          Case{"higher clock", R"({"clock":11,"tombstones":[]})", 11},
                          Case{"missing", std::nullopt, 9},
                          Case{"not JSON", "{clock", 9},
                          Case{"a tombstone without its time", R"({"clock":20,"tombstones":[{"key":"k","rev":1,"by":""}]})", 9},
                          Case{"tombstone", R"({"clock":1,"tombstones":[)" + recent + "]}", 12}}) {
        SCOPED_TRACE(c.name);
        fs::remove(pinState());
        if (c.file) writeFile(pinState(), *c.file);
        writeRows({syncedPin(textRow("a"), "ka", 9, "V"), syncedPin(textRow("b"), "kb", 4, "W")});
        auto history = open();
        EXPECT_EQ(history->pinSyncState().clock, c.expected);
        history->addPinnedText("new", std::nullopt);
        EXPECT_EQ(history->pinned().at(2).pin->rev, c.expected + 1);
    }
}

// A clock read from a file at the largest value stays there: a change and a tombstone take that
// value, never one that wrapped below every revision.
TEST_F(HistoryPinState, AClockAtTheLargestValueTakesNoRevisionPastIt) {
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    for (int64_t clock : {largest - 1, largest}) {
        SCOPED_TRACE(clock);
        writeFile(pinState(), R"({"clock":)" + std::to_string(clock) + R"(,"tombstones":[]})");
        writeRows({textRow("a")});
        auto history = open();
        history->addPinnedText("new", std::nullopt);
        EXPECT_EQ(history->pinned().at(0).pin->rev, largest);
        history->togglePin(history->pinned().at(0));
        ASSERT_EQ(history->pinSyncState().tombstones.size(), 1u);
        EXPECT_EQ(history->pinSyncState().tombstones[0].rev, largest);
        EXPECT_EQ(history->pinSyncState().clock, largest);
    }
}

// The history removed by hand leaves the pin state: its clock and tombstones are read, not written
// over by the first save (a removed pin would come back from another machine).
TEST_F(HistoryPinState, APinStateBesideNoHistoryIsKept) {
    writeFile(pinState(), R"({"clock":20,"tombstones":[)" + tombstone("gone", 20, nowMs() - day) + "]}");
    auto history = open();
    history->addPinnedText("new", std::nullopt);
    EXPECT_EQ(history->pinned().at(0).pin->rev, 21);
    EXPECT_EQ(pinStateJson()["clock"], 21);
    ASSERT_EQ(pinStateJson()["tombstones"].size(), 1u);
    EXPECT_EQ(pinStateJson()["tombstones"][0]["key"], "gone");
}

TEST_F(HistoryPinState, TombstonesOlderThan90DaysGoWithoutASyncFolder) {
    for (bool syncing : {false, true}) {
        SCOPED_TRACE(syncing);
        syncFolderSet = syncing;
        writeFile(pinState(), R"({"clock":3,"tombstones":[)" + tombstone("old", 2, nowMs() - 91 * day) + "," +
                                  tombstone("young", 3, nowMs() - 89 * day) + R"(],"suppressed":{"s":1}})");
        writeRows({textRow("a")});
        auto history = open();
        auto state = history->pinSyncState();
        std::set<std::string> keys;
        for (const auto& t : state.tombstones) keys.insert(t.key);
        EXPECT_EQ(keys, (syncing ? std::set<std::string>{"old", "young"} : std::set<std::string>{"young"}));
    }
}

TEST_F(HistoryPinState, APinStateThatCouldNotBeWrittenIsWrittenAtTheNextWrite) {
    auto history = open();
    history->add(textRow("a"));
    fs::create_directories(pinState() / "in-the-way");
    history->togglePin(textRow("a"));
    EXPECT_THAT(log(), HasSubstr("[ERROR] pin-state.json write failed"));
    EXPECT_EQ(lines().at(0)["pin"]["rev"], 1);

    fs::remove_all(pinState());
    history->add(textRow("b"));  // no pin changed here
    EXPECT_EQ(readFile(pinState()), R"({"clock":1,"tombstones":[]})");
}

// A pin state that does not read keeps its tombstones for the user: it is set aside under a dated
// name before the next write takes its place. Something that cannot be opened is no missing file:
// a link (never followed) that loops is set aside as it stands.
TEST_F(HistoryPinState, APinStateThatDoesNotReadIsSetAsideNotWrittenOver) {
    for (bool loops : {false, true}) {
        SCOPED_TRACE(loops ? "a link that loops" : "not JSON");
        for (const auto& entry : fs::directory_iterator(home.path())) fs::remove_all(entry.path());
        if (loops) fs::create_symlink("pin-state.json", pinState());
        else writeFile(pinState(), "{clock");
        writeRows({textRow("a")});
        auto history = open();
        history->addPinnedText("new", std::nullopt);
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(home.path()))
            if (entry.path().filename().string().starts_with("pin-state.json.bad-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        if (loops) EXPECT_EQ(fs::read_symlink(aside[0]), "pin-state.json");
        else EXPECT_EQ(readFile(aside[0]), "{clock");
        EXPECT_EQ(pinStateJson()["clock"], 1);
    }
}

TEST_F(HistoryPinState, RemovingAllOnThisMachineOnlySurvivesARestart) {
    auto history = open();
    history->addPinnedText("p", std::nullopt);
    const std::string key = *history->pinned().at(0).pin->key;
    history->removeAll(true, false);
    history.reset();

    history = open();
    EXPECT_TRUE(history->pinSyncState().tombstones.empty());
    EXPECT_EQ(pinStateJson()["suppressed"], (nlohmann::json{{key, 1}}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
