#include "HistoryTestStore.h"

#include "tebrin/History/HistoryLine.h"
#include "tebrin/History/OpenInAppFiles.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include "TebrinAPI/Foundations/Text.h"

#include <gmock/gmock.h>

#include <ctime>
#include <fstream>
#include <thread>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using HistoryStore = test::HistoryStoreTest;

// The lines history.jsonl must hold for the rows in memory.
std::string encodedRows(History& history) {
    auto rows = history.recent();  // newest first
    std::string expected;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) HistoryLine::encode(*it, expected);
    return expected;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HistoryStore, AFreshStoreWritesNothingUntilTheFirstRow) {
    auto history = open();
    EXPECT_TRUE(history->recent().empty());
    EXPECT_FALSE(fs::exists(store()));

    history->add(std::string("hello"));
    ASSERT_TRUE(fs::exists(store()));
    EXPECT_EQ(modeOf(store()), 0600u);
    EXPECT_THAT(namesIn(home.path()), ElementsAre("history.jsonl"));  // no temporary file left
    EXPECT_EQ(lines().at(0)["text"], "hello");
    EXPECT_EQ(lines().at(0)["owner"], "owner-1");
}

// Every line that does not decode is kept aside with a warning before the rewrite drops it; none
// of them blocks writing, not even a current row with a field of the wrong type.
TEST_F(HistoryStore, LinesThatDoNotDecodeAreKeptAsideAndWritingGoesOn) {
    const std::string good = HistoryLine::encoded(textRow("kept"));
    const std::string marks = R"("cid":")" + ContentID::text("x") + R"(","owner":"o")";
    const std::vector<std::string> damaged = {
        "not json at all",
        good.substr(0, good.size() / 2),  // torn by a crash
        "[1,2]",
        R"({"no":"kind"})",
        R"({"kind":"text","tsms":"1700000000000",)" + marks + "}",
        R"({"kind":"text","tsms":1700000000000,"cid":7,"owner":"o"})",
        R"({"kind":"text","tsms":1700000000000,)" + marks + R"(,"x":)" + std::string(100000, '[') +
            std::string(100000, ']') + "}",
    };
    std::string bytes = "\n" + good;
    for (const std::string& line : damaged) bytes += line + "\n";
    writeFile(store(), bytes);

    auto history = open();
    EXPECT_EQ(history->legacyRowCount(), 0);
    EXPECT_THAT(texts(history->recent()), ElementsAre("kept"));
    EXPECT_EQ(storeBytes(), good);
    const fs::path rejected = store().string() + ".rejected";
    std::string kept;
    for (const std::string& line : damaged) kept += line + "\n";
    EXPECT_EQ(readFile(rejected), kept);
    EXPECT_THAT(log(), HasSubstr("[WARN] history: 7 lines could not be read and were kept in " + rejected.string()));
    EXPECT_THAT(log(), Not(HasSubstr("migrate-store")));

    history->add(textRow("new"));
    EXPECT_EQ(lines().size(), 2u);
}

ino_t inodeOf(const fs::path& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_ino;
}

// A store that loads as it stands is not written at start (its file stays the same file), and the
// next change is written as before; every load that changes something writes the store again.
// A write killed before its rename leaves a whole old copy of the history beside it, rows deleted
// since included: the next start takes it away.
TEST_F(HistoryStore, TheStartRemovesWhatAnInterruptedWriteLeft) {
    writeRows({textRow("kept")});
    writeFile(home / "history.jsonl.tmp-k1ll3dmidway", HistoryLine::encoded(textRow("deleted since")));
    fs::create_directories(home / "audio");
    const std::string recording = "0f0e0d0c-0b0a-0908-0706-050403020100-0a0b0c0d.wav.tmp-k1ll3dmidway";
    writeFile(home / "audio" / recording, "RIFF");
    auto history = open();
    EXPECT_FALSE(fs::exists(home / "history.jsonl.tmp-k1ll3dmidway"));
    EXPECT_FALSE(fs::exists(home / "audio" / recording));
    EXPECT_THAT(log(), HasSubstr("[INFO] history: removed what an interrupted write left: history.jsonl.tmp-k1ll3dmidway, " +
                                 recording));
    EXPECT_EQ(history->recent().size(), 1u);
}

TEST_F(HistoryStore, StartUpWritesTheStoreOnlyWhenTheLoadChangedIt) {
    writeRows({textRow("a /slash", 1'700'000'000'000), pinnedRow("b", "key-b", 3, "V")});
    const std::string before = storeBytes();
    const ino_t inode = inodeOf(store());
    {
        auto history = open();
        EXPECT_EQ(inodeOf(store()), inode);
        EXPECT_EQ(storeBytes(), before);
        history->add(textRow("c"));
    }
    EXPECT_EQ(storeBytes().substr(0, before.size()), before);
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[2]["text"], "c");

    struct Case {
        const char* what;
        std::function<void()> prepare;
        size_t rowsAfter;
    };
    const std::string row = HistoryLine::encoded(textRow("x"));
    const std::vector<Case> cases = {
        {"a damaged line", [&] { writeFile(store(), row + "{\"torn\n"); }, 1},
        {"a blank line", [&] { writeFile(store(), "\n" + row); }, 1},
        {"an old row without a uid",
         [&] {
             auto json = nlohmann::json::parse(row);
             json.erase("uid");
             writeFile(store(), json.dump() + "\n");
         },
         1},
        {"a row beyond the maximum", [&] { writeRows({textRow("old", 1), textRow("new", 2)}); settings.maxCount = 1; }, 1},
        {"a pin without its key",
         [&] {
             ClipEntry pin = pinnedRow("p", "", 1, "V");
             pin.pin->key.reset();
             writeRows({pin});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings = {};
        fs::remove(store().string() + ".rejected");
        c.prepare();
        const ino_t old = inodeOf(store());
        auto history = open();
        EXPECT_NE(inodeOf(store()), old);
        EXPECT_EQ(lines().size(), c.rowsAfter);
        EXPECT_EQ(fs::exists(store().string() + ".rejected"), std::string(c.what) == "a damaged line");
        for (const auto& line : lines()) EXPECT_TRUE(line.contains("uid") && !line["uid"].get<std::string>().empty());
        const std::string written = storeBytes();
        history.reset();
        auto reopened = open();  // what was written loads as it stands
        EXPECT_EQ(storeBytes(), written);
    }
}

TEST_F(HistoryStore, ThreeCopiesOfOneTextAreOneRowAndEveryLineIsJSON) {
    auto history = open();
    const int64_t first = nowMs();
    history->add(textRow("a/b \"quoted\" \\ 日本語\n\ttab"));
    ClipEntry firstRow = history->recent().at(0);
    history->add(textRow("other"));
    clock.advance(5);
    ClipEntry again = textRow("a/b \"quoted\" \\ 日本語\n\ttab");
    again.uid = "a-new-uid";
    history->add(again);
    clock.advance(5);
    again.uid = "yet-another-uid";
    again.tsms = nowMs();
    history->add(again);

    auto rows = history->recent();
    ASSERT_EQ(rows.size(), 2u);
    const ClipEntry& merged = rows.at(0);  // the newest position
    EXPECT_EQ(merged.copyCount, 3);
    EXPECT_EQ(merged.uid, firstRow.uid);
    EXPECT_EQ(merged.firstTsms, first);
    EXPECT_EQ(merged.tsms, nowMs());
    EXPECT_EQ(rows.at(1).copyCount, 1);

    auto jq = test::runProgram({"/usr/bin/jq", "-c", ".", store().string()});
    ASSERT_EQ(jq.exitCode, 0) << jq.err;
    EXPECT_EQ(std::count(jq.out.begin(), jq.out.end(), '\n'), 2);
    EXPECT_EQ(lines().at(1)["uid"], firstRow.uid.str());
    EXPECT_EQ(lines().at(1)["copyCount"], 3);
}

TEST_F(HistoryStore, APreSchemaRowBlocksEveryWrite) {
    fs::create_directories(home / "blobs" / "legacy-image-id");
    fs::create_directories(home / "audio");
    writeFile(home / "audio" / "old.wav", "RIFF");
    const std::string bytes = HistoryLine::encoded(textRow("current")) +
                              R"({"kind":"text","text":"from before","ts":1600000000,"id":"legacy-image-id"})" "\n";
    writeFile(store(), bytes);

    auto history = open();
    EXPECT_EQ(history->legacyRowCount(), 1);
    EXPECT_TRUE(history->recent().empty());
    EXPECT_THAT(log(), HasSubstr("[ERROR] history: 1 rows in " + store().string() +
                                 " predate the current schema; run `varnoli migrate-store` once to convert them"));

    history->add(std::string("new"));
    history->togglePin(textRow("new"));
    history->addPinnedText("pinned", "name");
    history->removeAll(true, true);
    history->add(std::string("in memory"));
    EXPECT_THAT(texts(history->recent()), ElementsAre("in memory"));
    EXPECT_EQ(storeBytes(), bytes);
    EXPECT_FALSE(fs::exists(pinState()));
    EXPECT_TRUE(fs::exists(home / "blobs" / "legacy-image-id"));
    EXPECT_TRUE(fs::exists(home / "audio" / "old.wav"));
}

// A file that exists but cannot be read (not UTF-8, a folder or a pipe in its place, a link to
// nothing) is never replaced by what the store holds afterwards, and its blobs and recordings stay.
// Every change meanwhile is one that was not saved, and says why; the log names the reason.
TEST_F(HistoryStore, AStoreThatCannotBeReadIsNeverReplacedAndNoChangeCountsAsSaved) {
    enum class Kind { notUTF8, folder, pipe, danglingLink };
    struct Case {
        Kind kind;
        std::string reason;
    };
    for (const Case& c : {Case{Kind::notUTF8, "cannot be read as UTF-8 text"}, Case{Kind::folder, "is not a regular file"},
                          Case{Kind::pipe, "is not a regular file"},
                          Case{Kind::danglingLink, "cannot be opened (No such file or directory)"}}) {
        SCOPED_TRACE(c.reason);
        fs::remove_all(store());
        fs::remove(pinState());
        fs::create_directories(home / "blobs" / "someimage");
        fs::create_directories(home / "audio");
        writeFile(home / "audio" / "rec.wav", "RIFF");
        if (c.kind == Kind::folder) fs::create_directories(store() / "inside");
        if (c.kind == Kind::pipe) {
            ASSERT_EQ(::mkfifo(store().c_str(), 0600), 0);
        }
        if (c.kind == Kind::danglingLink) fs::create_symlink(home / "gone.jsonl", store());
        if (c.kind == Kind::notUTF8) {
            writeFile(store(), HistoryLine::encoded(textRow("ok")) + "{\"kind\":\"text\",\"text\":\"\xff\xfe\"}\n");
        }
        const std::string before = c.kind == Kind::notUTF8 ? storeBytes() : "";

        auto history = open();
        EXPECT_TRUE(history->recent().empty());
        history->add(std::string("new"));
        Unsaved unsaved;
        EXPECT_TRUE(history->addPinnedText("pin", std::nullopt, &unsaved));
        ASSERT_TRUE(unsaved);
        EXPECT_EQ(unsaved->reason, store().string() + " " + c.reason);
        EXPECT_EQ(history->retrySave(), unsaved);
        EXPECT_EQ(history->saveFailure(), unsaved);

        // Whatever stands at the path is left as it was.
        const auto kept = fs::symlink_status(store()).type();
        const fs::file_type wanted[] = {fs::file_type::regular, fs::file_type::directory, fs::file_type::fifo,
                                        fs::file_type::symlink};
        EXPECT_EQ(kept, wanted[int(c.kind)]);
        if (c.kind == Kind::notUTF8) {
            EXPECT_EQ(storeBytes(), before);
        }
        EXPECT_TRUE(fs::exists(home / "blobs" / "someimage"));
        EXPECT_TRUE(fs::exists(home / "audio" / "rec.wav"));
        EXPECT_FALSE(fs::exists(pinState()));
        EXPECT_THAT(log(), HasSubstr("[ERROR] history: " + store().string() + " " + c.reason +
                                     "; the history is not written until it can be read"));
    }
}

TEST_F(HistoryStore, ACurrentRowThatNoLongerDecodesIsKeptAside) {
    const std::string damaged =
        R"({"kind":"text","tsms":1700000000000,"cid":")" + ContentID::text("x") + R"(","owner":"o","copyCount":"two"})";
    const std::string good = HistoryLine::encoded(textRow("fine"));
    writeFile(store(), damaged + "\n" + good);
    open();
    EXPECT_EQ(storeBytes(), good);
    const fs::path rejected = store().string() + ".rejected";
    EXPECT_EQ(readFile(rejected), damaged + "\n");
    EXPECT_EQ(modeOf(rejected), 0600u);
    EXPECT_THAT(log(), HasSubstr("[WARN] history: 1 lines could not be read and were kept in " + rejected.string()));

    // Kept lines stay when more arrive later.
    std::string another = damaged;
    another.replace(another.find("two"), 3, "three");
    writeFile(store(), another + "\n" + good);
    open();
    EXPECT_EQ(readFile(rejected), damaged + "\n" + another + "\n");

    // Where they cannot be kept, the store is not rewritten at all.
    fs::remove(rejected);
    fs::create_directories(rejected / "in-the-way");
    writeFile(store(), damaged + "\n" + good);
    auto history = open();
    history->add(textRow("new"));
    EXPECT_EQ(storeBytes(), damaged + "\n" + good);
    EXPECT_EQ(history->recent().size(), 2u);
    EXPECT_THAT(log(), HasSubstr("[ERROR] history: could not keep 1 damaged lines in " + rejected.string()));
}

TEST_F(HistoryStore, ARecordingLengthThatIsNotFiniteCostsOnlyThatField) {
    auto history = open();
    history->add(textRow("before"));
    ClipEntry row = textRow("dictated");
    row.audio = "a.wav";
    row.audioSeconds = std::nan("");
    history->add(row);
    history->add(textRow("after"));
    auto rows = lines();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]["text"], "dictated");
    EXPECT_EQ(rows[1]["audio"], "a.wav");
    EXPECT_FALSE(rows[1].contains("audioSeconds"));
    EXPECT_THAT(log(), HasSubstr("[WARN] history: row uid-dictated: audioSeconds is not a finite number"));
}

TEST_F(HistoryStore, AWriteThatFailsKeepsTheChangeInMemoryAndSkipsTheRest) {
    auto history = open();
    history->add(textRow("one"));
    fs::create_directories(home / "blobs" / "0123456789abcdef");
    fs::remove(store());
    fs::create_directories(store() / "in-the-way");  // the swap cannot replace a folder

    history->togglePin(textRow("one"));
    EXPECT_THAT(log(), HasSubstr("[ERROR] history.jsonl write failed"));
    EXPECT_THAT(namesIn(home.path()), ElementsAre("blobs", "history.jsonl"));  // temporary file removed
    EXPECT_FALSE(fs::exists(pinState()));
    EXPECT_TRUE(fs::exists(home / "blobs" / "0123456789abcdef"));  // no clean-up after a failed write
    EXPECT_TRUE(history->isPinned(textRow("one")));

    // The next write that succeeds carries the change, the pin state included.
    fs::remove_all(store());
    history->add(textRow("two"));
    EXPECT_EQ(lines().at(0)["pin"]["rev"], 1);
    EXPECT_EQ(pinStateJson()["clock"], 1);
    EXPECT_FALSE(fs::exists(home / "blobs" / "0123456789abcdef"));
}

// history.jsonl and pin-state.json are on the disk before they replace the old files; a failed
// flush is a failed write, and the change stays in memory for the next one.
TEST_F(HistoryStore, EveryStoreWriteIsFlushedAndAFailedFlushIsAFailedWrite) {
    auto history = open();
    history->add(textRow("one"));
    {
        test::FlushRecorder recorder(store());
        history->togglePin(textRow("one"));
        std::vector<std::string> flushed;
        for (const auto& flush : recorder.flushes()) flushed.push_back(fs::path(flush.path).filename().string());
        ASSERT_EQ(flushed.size(), 4u);
        EXPECT_TRUE(flushed[0].starts_with("history.jsonl.tmp-")) << flushed[0];
        EXPECT_EQ(flushed[1], fs::canonical(home.path()).filename().string());
        EXPECT_TRUE(flushed[2].starts_with("pin-state.json.tmp-")) << flushed[2];
        EXPECT_EQ(flushed[3], flushed[1]);
        EXPECT_THAT(*recorder.flushes()[0].watchedBytes, Not(HasSubstr("\"pin\"")));  // still the old store
    }
    const std::string before = readFile(store());
    test::FlushRecorder failing;
    failing.failWith(EIO);
    history->add(textRow("two"));
    EXPECT_THAT(log(), HasSubstr("[ERROR] history.jsonl write failed"));
    EXPECT_EQ(readFile(store()), before);
    EXPECT_THAT(namesIn(home.path()), ElementsAre("history.jsonl", "pin-state.json"));
    failing.failWith(0);
    history->add(textRow("three"));
    EXPECT_THAT(readFile(store()), HasSubstr("uid-two"));
}

// Every change the API makes tells whether it reached the disk; one that did not stays in memory,
// a repeat of it writes again, and so do the next change and the end of the store.
// Rows added without waiting while a long write is under way (a huge history on a slow disk) are
// neither lost nor each written again: the adds return at once, and one write takes them all.
TEST_F(HistoryStore, RowsAddedDuringALongWriteAllGoIntoTheNextOne) {
    auto history = open();
    history->add(textRow("before"));
    test::FlushRecorder flushes;
    flushes.hold();
    std::thread slow([&] { history->add(textRow("slow")); });
    ASSERT_TRUE(flushes.waitForHeldWrite());
    auto quick = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) history->addWithoutWaiting(textRow("quick " + std::to_string(i)));
    });
    const bool returnedAtOnce = quick.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    flushes.release();
    slow.join();
    quick.wait();
    history->waitForWrites();
    EXPECT_TRUE(returnedAtOnce) << "adds waited for the write under way";
    EXPECT_EQ(history->recent().size(), 22u);  // after every queued job
    std::vector<std::string> texts;
    for (const nlohmann::json& line : lines()) texts.push_back(line["text"]);
    ASSERT_EQ(texts.size(), 22u);
    EXPECT_EQ(texts[0], "before");
    EXPECT_EQ(texts[1], "slow");
    EXPECT_EQ(texts[21], "quick 19");
    size_t storeWrites = 0;
    for (const auto& flush : flushes.flushes())
        if (flush.path.find("history.jsonl.tmp-") != std::string::npos) ++storeWrites;
    EXPECT_EQ(storeWrites, 2u) << "the slow write, then one for the twenty";
}

// A copy is listed as soon as it is merged, while its write still waits for the disk; a change
// that waits for its own write meanwhile is written after it, and both are in the file.
TEST_F(HistoryStore, ACopyIsListedWhileItsWriteWaitsForTheDisk) {
    auto history = open();
    history->add(textRow("before"));
    test::FlushRecorder flushes;
    flushes.hold();
    history->addWithoutWaiting(textRow("copied"));
    ASSERT_TRUE(flushes.waitForHeldWrite());
    auto listed = std::async(std::launch::async, [&] { return history->snapshot()->size(); });
    const bool answered = listed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    std::thread edit([&] { history->add(std::string("edited")); });
    flushes.release();
    edit.join();
    history->waitForWrites();
    EXPECT_TRUE(answered) << "the listing waited for the disk";
    EXPECT_EQ(listed.get(), 2u);
    std::vector<std::string> texts;
    for (const nlohmann::json& line : lines()) texts.push_back(line["text"]);
    EXPECT_THAT(texts, ElementsAre("before", "copied", "edited"));
    EXPECT_FALSE(history->saveFailure());
}

// A copy's write that fails is reported like any other, and the next copy's write saves both.
TEST_F(HistoryStore, ACopysFailedWriteIsReportedAndTheNextCopySavesIt) {
    auto history = open();
    history->add(textRow("before"));
    test::FlushRecorder failing;
    failing.failWith(EIO);
    history->addWithoutWaiting(textRow("lost for now"));
    history->waitForWrites();
    ASSERT_TRUE(history->saveFailure());
    EXPECT_EQ(history->saveFailure()->error, EIO);
    EXPECT_THAT(log(), HasSubstr("[ERROR] history.jsonl write failed"));
    failing.failWith(0);
    history->addWithoutWaiting(textRow("next"));
    history->waitForWrites();
    EXPECT_FALSE(history->saveFailure());
    std::vector<std::string> texts;
    for (const nlohmann::json& line : lines()) texts.push_back(line["text"]);
    EXPECT_THAT(texts, ElementsAre("before", "lost for now", "next"));
    EXPECT_THAT(log(), HasSubstr("history: saved again"));
}

TEST_F(HistoryStore, AChangeThatWasNotSavedSaysWhyAndIsSavedByALaterWrite) {
    auto history = open();
    history->add(textRow("one"));
    history->add(textRow("gone"));
    auto block = [&] {
        fs::remove(store());
        fs::create_directories(store() / "in-the-way");  // the swap cannot replace a folder
    };
    block();

    Unsaved unsaved;
    EXPECT_EQ(history->setPinned(textRow("one").cid, true, &unsaved), true);
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->error, EISDIR);
    EXPECT_EQ(unsaved->reason, "Is a directory");
    EXPECT_FALSE(unsaved->storageFull());
    EXPECT_THAT(log(), HasSubstr("[ERROR] history.jsonl write failed: Is a directory; the rows stay in memory"));

    // Each operation the API calls reports it, also when it changed nothing itself.
    auto pinUid = history->pinned().at(0).uid;
    std::vector<std::pair<std::string, std::function<void(Unsaved*)>>> operations = {
        {"pin again", [&](Unsaved* u) { history->setPinned(textRow("one").cid, true, u); }},
        {"add a favourite", [&](Unsaved* u) { history->addPinnedText("fav", std::nullopt, u); }},
        {"rename it", [&](Unsaved* u) { history->updatePinned(pinUid, std::nullopt, "Name", u); }},
        {"reorder", [&](Unsaved* u) { history->reorderPins({history->pinned().at(1).uid, pinUid}, u); }},
        {"delete", [&](Unsaved* u) { history->remove(textRow("gone"), u); }},
    };
    for (const auto& [name, operation] : operations) {
        Unsaved result;
        operation(&result);
        EXPECT_TRUE(result && result->error == EISDIR) << name;
    }
    EXPECT_EQ(history->retrySave()->error, EISDIR);
    EXPECT_TRUE(fs::is_directory(store()));

    // Repeating a change once the way is clear saves everything made meanwhile.
    fs::remove_all(store());
    unsaved.reset();
    history->setPinned(textRow("one").cid, true, &unsaved);
    EXPECT_FALSE(unsaved);
    EXPECT_FALSE(history->retrySave());
    EXPECT_THAT(log(), HasSubstr("history: saved again"));
    std::vector<std::string> saved;
    for (const auto& line : lines()) saved.push_back(line["text"].get<std::string>() + (line.contains("pin") ? "*" : ""));
    EXPECT_THAT(saved, ElementsAre("one*", "fav*"));
    EXPECT_EQ(lines().at(0)["pin"]["displayName"], "Name");

    // A change still unsaved when the store goes is written then, if it can be.
    block();
    history->add(textRow("last"));
    fs::remove_all(store());
    history.reset();
    EXPECT_THAT(storeBytes(), HasSubstr("\"last\""));
}

TEST_F(HistoryStore, AWriteRemovesBlobsRecordingsAndScratchFilesNoRowNeeds) {
    auto history = open();
    ClipEntry pinnedImage = imageRow("kept");
    history->add(pinnedImage);
    history->togglePin(pinnedImage);
    ClipEntry largeText;
    largeText.kind = "file";
    largeText.tsms = nowMs();
    largeText.cid = ContentID::text("large");
    largeText.owner = "o";
    largeText.uid = "large";
    largeText.files = std::vector<ClipEntry::FileElement>{{"text-abc.txt", 5, std::nullopt, (home / "blobs" / "." / "text-abc.txt").string()}};
    ClipEntry dictated = textRow("dictated");
    dictated.audio = "gone.wav";
    history->add(dictated);

    const std::string keptId = ContentID::shortId(pinnedImage.cid);
    fs::create_directories(home / "blobs" / keptId);
    fs::create_directories(home / "blobs" / "0123456789abcdef");
    writeFile(home / "blobs" / "text-abc.txt", "large");
    writeFile(home / "blobs" / "text-00000000000000ff.txt", "orphan");
    fs::create_directories(home / "audio");
    writeFile(home / "audio" / recordingName(7), "RIFF");
    const std::string textId = ContentID::shortId(ContentID::text("dictated"));
    for (const std::string& name : {"clip-" + textId + ".txt", "clip-" + keptId + ".png", "clip-" + keptId + ".txt",
                                    std::string("clip-0123456789abcdef.txt"), std::string("notes.txt")})
        writeFile(scratch / name, "x");

    history->add(largeText);
    EXPECT_THAT(namesIn(home / "blobs"), ElementsAre(keptId, "text-abc.txt"));
    EXPECT_THAT(namesIn(home / "audio"), ElementsAre());
    EXPECT_EQ(history->recent().at(1).audio, "gone.wav");  // a recording removed outside keeps its name
    EXPECT_THAT(namesIn(scratch.path()), ElementsAre("clip-" + textId + ".txt", "clip-" + keptId + ".png", "notes.txt"));

    // A large text's file written before its row is added stays while it is held, and only then.
    const std::string waiting = "text-00000000000000ee.txt";
    history->holdBlob(waiting);
    writeFile(home / "blobs" / waiting, "its row is on its way");
    history->add(textRow("meanwhile"));
    EXPECT_TRUE(fs::exists(home / "blobs" / waiting));
    history->releaseBlob(waiting);
    history->add(textRow("later"));
    EXPECT_FALSE(fs::exists(home / "blobs" / waiting));
}

// Users move blobs/ and audio/ to another disk with a link. The program keeps using them through it,
// and its clean-up removes only what it made there: a short content id folder (with what is in it,
// a link removed but not followed), a large text's file, a recording of its own naming.
TEST_F(HistoryStore, TheCleanUpTakesOnlyItsOwnEntriesFromFoldersLinkedElsewhere) {
    test::TempDir disk;
    fs::create_directories(disk / "blobs" / "Documents");
    fs::create_directories(disk / "audio");
    fs::create_directories(disk / "precious");
    writeFile(disk / "precious" / "letter.txt", "keep me");
    fs::create_directory_symlink(disk / "blobs", home / "blobs");
    fs::create_directory_symlink(disk / "audio", home / "audio");

    auto history = open();
    ClipEntry image = imageRow("kept");
    ClipEntry spoken = textRow("spoken");
    spoken.uid = rowUid(1);
    history->add(image);
    const std::string keptId = ContentID::shortId(image.cid);
    fs::create_directories(disk / "blobs" / keptId);
    writeFile(disk / "blobs" / keptId / "thumb.png", "png");

    // What the user keeps there, and orphans of ours with links planted in and beside them.
    writeFile(disk / "blobs" / "holiday.jpg", "jpeg");
    writeFile(disk / "blobs" / "Documents" / "tax.pdf", "pdf");
    writeFile(disk / "blobs" / "text-00000000000000ff.txt", "orphan text");
    fs::create_directories(disk / "blobs" / "0123456789abcdef");
    writeFile(disk / "blobs" / "0123456789abcdef" / "public.png", "orphan image");
    fs::create_symlink(disk / "precious" / "letter.txt", disk / "blobs" / "0123456789abcdef" / "public.tiff");
    fs::create_directory_symlink(disk / "precious", disk / "blobs" / "0123456789abcdef" / "more");
    fs::create_directories(disk / "blobs" / "00000000000000aa" / "nested");
    writeFile(disk / "blobs" / "00000000000000aa" / "nested" / "theirs.txt", "x");
    fs::create_directory_symlink(disk / "precious", disk / "blobs" / "fedcba9876543210");
    writeFile(disk / "audio" / "song.mp3", "mp3");
    writeFile(disk / "audio" / recordingName(7), "orphan recording");
    writeFile(scratch / "take.wav", "RIFF");

    auto recording = history->add(spoken, scratch / "take.wav", 1.0);  // written through the link

    ASSERT_TRUE(recording);
    EXPECT_TRUE(fs::is_symlink(home / "blobs"));
    EXPECT_TRUE(fs::is_symlink(home / "audio"));
    EXPECT_THAT(namesIn(disk / "blobs"), ElementsAre("00000000000000aa", keptId, "Documents", "fedcba9876543210", "holiday.jpg"));
    EXPECT_THAT(namesIn(disk / "blobs" / "00000000000000aa"), ElementsAre("nested"));
    EXPECT_EQ(readFile(disk / "blobs" / "Documents" / "tax.pdf"), "pdf");
    EXPECT_EQ(readFile(disk / "blobs" / keptId / "thumb.png"), "png");
    EXPECT_THAT(namesIn(disk / "precious"), ElementsAre("letter.txt"));
    EXPECT_EQ(readFile(disk / "precious" / "letter.txt"), "keep me");
    EXPECT_THAT(namesIn(disk / "audio"), ElementsAre(*recording, "song.mp3"));
    EXPECT_EQ(readFile(disk / "audio" / *recording), "RIFF");
}

// Lines of unchanged rows are reused between writes: after every kind of change the file must
// still say exactly what the store holds.
TEST_F(HistoryStore, TheFileAlwaysHoldsTheRowsAsTheyAreNow) {
    auto history = open();
    auto expectFileMatches = [&](const char* step) { EXPECT_EQ(storeBytes(), encodedRows(*history)) << step; };
    ClipEntry image = imageRow("i");
    history->add(image);
    history->add(textRow("a"));
    history->add(textRow("b"));
    expectFileMatches("added");
    history->setOCRText("words", image.cid);
    expectFileMatches("recognised text");
    history->setImageDimensions(3, 4, image.cid);
    expectFileMatches("size");
    history->togglePin(textRow("a"));
    history->togglePin(image);
    expectFileMatches("pinned");
    history->updatePinned(0, "a2", "name");
    expectFileMatches("edited");
    history->movePinsBy({1}, -1);
    expectFileMatches("moved");
    history->add(textRow("b"));
    expectFileMatches("merged");
    history->unpin({0});
    expectFileMatches("unpinned");
    history->remove(textRow("b"));
    expectFileMatches("removed");
    settings.maxCount = 4;
    for (const char* text : {"c", "d", "e", "f"}) {
        clock.advance(1);
        history->addWithoutWaiting(textRow(text));
    }
    history->waitForWrites();
    expectFileMatches("copied past the limit");
    clock.advance(1);
    history->addWithoutWaiting(textRow("e"));
    history->waitForWrites();
    expectFileMatches("copied again");
}

// A write copies the lines of unchanged rows from the file it wrote last, or read at the start
// when it held the rows exactly; when another program changed that file meanwhile, the rows are
// written as they are in memory all the same.
TEST_F(HistoryStore, AStoreChangedByAnotherProgramIsOverwrittenWithTheRows) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes = {
        {"unchanged", [](const fs::path&) {}},
        {"grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "{\"kind\":\"text\"}\n"; }},
        {"cut short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
        {"rewritten in place", [](const fs::path& file) {
             std::string bytes = readFile(file);
             std::replace(bytes.begin(), bytes.end(), 'a', 'z');
             int fd = ::open(file.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
             timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
             ::futimens(fd, later);
             ::close(fd);
         }},
        {"replaced", [](const fs::path& file) { writeFile(file, "{}\n"); }},
    };
    for (bool reopened : {false, true}) {
        for (const auto& [name, change] : changes) {
            auto history = open();
            history->removeAll(true, false);
            history->add(textRow("alpha"));
            history->add(textRow("banana"));
            if (reopened) {
                history.reset();
                history = open();
                ASSERT_EQ(history->recent().size(), 2u);  // after the start's comparison
            }
            change(store());
            history->addWithoutWaiting(textRow("cab"));
            history->waitForWrites();
            EXPECT_EQ(history->recent().size(), 3u) << name;
            EXPECT_EQ(storeBytes(), encodedRows(*history)) << name << (reopened ? ", reopened" : "");
        }
    }
}

// And of text recognised in an image, which arrives after its row was shown.
TEST_F(HistoryStore, ObserversHearOfPinChangesAndRecognisedTextOnly) {
    auto history = open();
    int listed = -1;
    history->addObserver([&] { listed = int(history->recent().size()); });  // calls back in: no deadlock
    history->add(textRow("a"));
    history->add(textRow("b"));
    history->setOCRText("x", "none");
    history->remove(textRow("b"));
    EXPECT_EQ(notifications, 0);

    history->togglePin(textRow("a"));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(listed, 1);
    history->remove(textRow("a"));
    EXPECT_EQ(notifications, 2);

    ClipEntry image = imageRow("i");
    history->add(image);
    history->setOCRText("words", image.cid);
    EXPECT_EQ(notifications, 3);
    history->setOCRText("words", image.cid);
    EXPECT_EQ(notifications, 3);
}

// The store of the running application: the data folder, the settings domain, this machine's
// identity, the pin-sync folder setting and the scratch folder of the temporary area.
TEST(HistoryApplication, TheDefaultStoreUsesTheApplicationsFoldersAndSettings) {
    test::SettingsTestDomain domain;
    const fs::path run = domain.dir() / "run";
    fs::create_directories(run);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", run.string());
    domain.store({{"historyMaxCount", 10}, {"historySortOrder", "copyCount"}, {"pinSyncFolder", "/shared/pins"}});
    const fs::path data = domain.dir() / "data";
    fs::create_directories(data);
    const int64_t old = int64_t(std::time(nullptr)) * 1000 - 91LL * 86'400'000;
    writeFile(data / "pin-state.json",
              R"({"clock":1,"tombstones":[{"key":"k","rev":1,"by":"","at":)" + std::to_string(old) + "}]}");
    writeFile(data / "history.jsonl", "");
    ASSERT_TRUE(OpenInApp::ensureScratchDir());
    writeFile(run / "varnoli-open" / "clip-0000000000000000.txt", "x");

    History history;
    EXPECT_EQ(history.pinSyncState().tombstones.size(), 1u);  // kept: a sync folder is set
    for (int i = 0; i < 12; ++i) history.add(std::to_string(i));
    history.add(std::string("5"));
    auto rows = history.recent();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].text, "5");
    EXPECT_EQ(rows[0].owner, trimmed(readFile(data / "machine-id")));
    EXPECT_EQ(modeOf(data / "history.jsonl"), 0600u);
    EXPECT_FALSE(fs::exists(run / "varnoli-open" / "clip-0000000000000000.txt"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
