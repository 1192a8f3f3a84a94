/*
 * Converts a small older history in a temporary folder and checks the exit code, the report, the
 * rewritten store, its backup and the moved blobs. The fixture hands MigrateStore::run an
 * Environment whose running flag, owner, recorder and streams belong to the test, so a conversion
 * never asks about a real application. legacyStore writes the input on which the counts of
 * expectedReport rest, so the two have to change together. The tests of MigrateStoreRunning do
 * without the fixture and try the detection of a running application with a real lock file and a
 * real socket.
 */
#include "tebrin/History/MigrateStore.h"

#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/StoreMigrationRules.h"
#include "TebrinAPI/Foundations/SocketProbe.h"
#include "tebrin/Foundations/InstanceLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::modeOf;
using test::readFile;
using test::TempDir;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A data folder holding a store of the older form with its blobs.
class MigrateStoreTest : public ::testing::Test {
public:
    TempDir home;
    std::ostringstream out, err;
    // Owners passed to recordSelf, in order of the calls; a run that must change nothing has to
    // leave this empty.
    std::vector<std::string> recorded;
    // Read through the appIsRunning callback at the moment run asks, so a test sets it before
    // calling run.
    bool running = false;

    fs::path store() const { return home / "history.jsonl"; }
    fs::path backup() const { return home / "history.jsonl.pre-schema1"; }
    fs::path blobs() const { return home / "blobs"; }

    // The callbacks capture this and the streams are passed as pointers, so the result must not
    // outlive the fixture.
    MigrateStore::Environment environment() {
        MigrateStore::Environment environment;
        environment.dataFolder = home.path();
        environment.appIsRunning = [this] { return running; };
        environment.owner = [] { return std::string("owner-1"); };
        environment.recordSelf = [this](const std::string& owner) { recorded.push_back(owner); };
        environment.out = &out;
        environment.err = &err;
        return environment;
    }

    // Both streams are emptied first, so a test that runs twice checks the output of the latest
    // run alone.
    int run(bool dryRun) {
        out.str("");
        err.str("");
        return MigrateStore::run(dryRun, environment());
    }

    std::vector<std::string> outLines() const {
        std::vector<std::string> result;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    // json::parse throws on a line that is not JSON, so a broken line carried over into the new
    // store fails the test here.
    std::vector<json> storeRows() const {
        std::vector<json> rows;
        std::istringstream in(readFile(store()));
        for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
        return rows;
    }

    // Gives the first match as a pointer into rows, valid only while that vector lives unchanged,
    // or nullptr when no row matches.
    const json* rowWith(const std::vector<json>& rows, const std::string& key, const json& value) const {
        for (const json& row : rows)
            if (row.contains(key) && row.at(key) == value) return &row;
        return nullptr;
    }

    // Returns the exact bytes written, so that tests can compare the store and its backup with
    // them byte for byte. IMG1 has both of its listed files, while IMG2 lists a public.jpeg that
    // is not on disk and so cannot be given a content identifier.
    std::string legacyStore() {
        fs::create_directories(blobs() / "IMG1");
        writeFile(blobs() / "IMG1" / "public.png", "png bytes");
        writeFile(blobs() / "IMG1" / "public.tiff", "tiff");
        fs::create_directories(blobs() / "IMG2");
        writeFile(blobs() / "IMG2" / "public.png", "only one");
        writeFile(blobs() / "large.txt", "a large text");
        // Bait for the image row below whose id is "..": joined to the blobs folder, that id and
        // the type "secret" lead to exactly this file. The conversion must neither read it as
        // image content nor move it.
        writeFile(home / "secret", "outside the blobs");
        // Already in the current form, with its own owner "o", so the conversion has to pass it
        // through as it is.
        const std::string current = R"({"kind":"text","tsms":1700000000000,"cid":")" + ContentID::text("current") +
                                    R"(","owner":"o","text":"current","uid":"u-current"})";
        std::vector<std::string> lines = {
            R"({"kind":"image","id":"IMG1","types":["public.png","public.tiff"],"ts":1600000001,"width":2})",
            R"({"kind":"image","id":"IMG2","types":["public.png","public.jpeg"],"ts":1600000002})",
            R"({"kind":"file","path":")" + (blobs() / "large.txt").string() + R"(","ts":1600000003,"src":"x"})",
            R"({"kind":"file","paths":[")" + (home / "deleted.bin").string() + R"("],"ts":1600000004})",
            R"({"kind":"text","text":"dup","ts":1600000005,"uid":"u-dup-first","app":"Editor"})",
            R"({"kind":"text","text":"dup","ts":1600000006,"copyCount":3})",
            R"({"kind":"text","text":"hello","ts":1600000007,"firstTs":1500000000,"name":"n","id":"x"})",
            current,
            R"({"kind":"color","ts":1600000008,"uid":"u-color"})",
            R"({"kind":"image","id":"..","types":["secret"],"ts":1600000009})",
            "not json at all",
            R"(["kind","text"])",
        };
        std::string bytes;
        for (const std::string& line : lines) bytes += line + "\n";
        writeFile(store(), bytes);
        return bytes;
    }

    // Of the twelve lines, the broken one and the JSON array are not rows, which leaves 10; the
    // "current" row needs no change, so 9 are converted. The two "dup" rows become one. The marked
    // four are IMG2, deleted.bin, the color row and the row with the id "..". The renamed two are
    // the IMG1 folder and large.txt.
    std::vector<std::string> expectedReport() const {
        return {"Converted 9 of 10 rows.", "Merged 1 rows that became the same content.",
                "4 rows kept a marked cid: their content could not be read.",
                "Renamed 2 blobs to their new content-derived names."};
    }
};

TEST_F(MigrateStoreTest, ConvertsALegacyStoreKeepingABackup) {
    const std::string bytes = legacyStore();
    const std::string imageCID = ContentID::image({{"public.png", "png bytes"}, {"public.tiff", "tiff"}});
    const std::string largeCID = ContentID::of("file", "a large text");
    const fs::path largeNew = blobs() / ("text-" + ContentID::shortId(largeCID) + ".txt");

    EXPECT_EQ(run(false), 0) << err.str();
    auto report = expectedReport();
    // 10 rows less the merged one; the row that was already current is written along with the
    // converted ones.
    report.push_back("Wrote 9 rows. Previous store kept at " + backup().string() + ".");
    EXPECT_EQ(outLines(), report);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(readFile(backup()), bytes);
    EXPECT_EQ(modeOf(backup()), 0600u);
    EXPECT_EQ(modeOf(store()), 0600u);
    EXPECT_THAT(recorded, ElementsAre("owner-1"));

    // Blobs moved to their content-derived names; unreadable ones stay where they were.
    EXPECT_EQ(readFile(blobs() / ContentID::shortId(imageCID) / "public.png"), "png bytes");
    EXPECT_FALSE(fs::exists(blobs() / "IMG1"));
    EXPECT_TRUE(fs::exists(blobs() / "IMG2"));
    EXPECT_EQ(readFile(largeNew), "a large text");
    EXPECT_EQ(readFile(home / "secret"), "outside the blobs");

    auto rows = storeRows();
    ASSERT_EQ(rows.size(), 9u);
    for (const json& row : rows) {
        EXPECT_TRUE(StoreMigration::isSchemaRow(row)) << row.dump();
        // Keys of the older form must be gone from every row, even those that played no part in
        // the conversion, such as the "name" and "id" of the "hello" row.
        for (const char* retired : {"ts", "firstTs", "id", "src", "path", "paths", "name"})
            EXPECT_FALSE(row.contains(retired)) << row.dump();
        // Most input rows carry no uid, so the conversion has to give them one.
        EXPECT_EQ(row.at("uid").get<std::string>().size() > 0, true);
    }
    const json* hello = rowWith(rows, "text", "hello");
    ASSERT_TRUE(hello);
    // Seconds become milliseconds: 1600000007 turns into 1600000007000, and firstTs is scaled in
    // the same way.
    EXPECT_EQ(hello->at("tsms"), 1600000007000);
    EXPECT_EQ(hello->at("firstTsms"), 1500000000000);
    EXPECT_EQ(hello->at("cid"), ContentID::text("hello"));
    EXPECT_EQ(hello->at("owner"), "owner-1");
    // Holds for the first row of the store only. A row with an "app" key, such as "dup", would
    // begin with that key, as it sorts before "cid".
    EXPECT_EQ(readFile(store()).find(R"({"cid":")"), 0u);  // keys sorted

    const json* image = rowWith(rows, "cid", imageCID);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->at("width"), 2);
    const json* large = rowWith(rows, "cid", largeCID);
    ASSERT_TRUE(large);
    // The row has to name the blob by its new path, as large.txt is gone after the move; 12 is the
    // length of "a large text".
    EXPECT_EQ(large->at("files"), (json::array({{{"name", largeNew.filename().string()}, {"path", largeNew.string()},
                                                  {"sha256", ContentID::scanFile(largeNew)->sha256}, {"bytes", 12}}})));
    EXPECT_EQ(large->at("size"), 12);
    const json* dup = rowWith(rows, "text", "dup");
    ASSERT_TRUE(dup);
    // A row without copyCount stands for one copy, so 1 + 3 = 4. The uid and app come from the
    // first "dup" row, since the second has neither.
    EXPECT_EQ(dup->at("copyCount"), 4);
    EXPECT_EQ(dup->at("uid"), "u-dup-first");
    EXPECT_EQ(dup->at("app"), "Editor");
    const json* color = rowWith(rows, "kind", "color");
    ASSERT_TRUE(color);
    // The marked cid is checked against the row's own kind and uid, so content that cannot be read
    // still gets an identifier tied to its row.
    EXPECT_TRUE(StoreMigration::isUnresolvedCID(color->at("cid").get<std::string>(), "color", "u-color"));
    // The whole array is compared, so a sha256 or bytes value made up for the deleted file would
    // leave this row unfound.
    const json* gone = rowWith(rows, "files", json::array({{{"name", "deleted.bin"}, {"path", (home / "deleted.bin").string()}}}));
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->contains("size"));
    // Compared as a whole: the owner stays "o" and is not replaced by "owner-1", and no key is
    // added.
    EXPECT_EQ(*rowWith(rows, "uid", "u-current"), json::parse(R"({"kind":"text","tsms":1700000000000,"cid":")" +
                                                              ContentID::text("current") +
                                                              R"(","owner":"o","text":"current","uid":"u-current"})"));

    // Once converted, a second run has nothing to do, backup or not.
    EXPECT_EQ(run(false), 0);
    EXPECT_THAT(outLines(), ElementsAre("Already converted: all 9 rows carry the current schema."));
}

TEST_F(MigrateStoreTest, ADryRunReportsAndChangesNothing) {
    const std::string bytes = legacyStore();
    writeFile(backup(), "an earlier backup");  // the backup guard holds for real runs only
    EXPECT_EQ(run(true), 0) << err.str();
    // A dry run has to work out the same counts as a real one; only the closing line differs.
    auto report = expectedReport();
    report.push_back("Dry run: nothing was written.");
    EXPECT_EQ(outLines(), report);
    EXPECT_EQ(readFile(store()), bytes);
    EXPECT_EQ(readFile(backup()), "an earlier backup");
    EXPECT_TRUE(fs::exists(blobs() / "IMG1"));
    EXPECT_TRUE(fs::exists(blobs() / "large.txt"));
    EXPECT_TRUE(recorded.empty());
}

TEST_F(MigrateStoreTest, NothingToConvert) {
    EXPECT_EQ(run(false), 0);
    EXPECT_THAT(outLines(), ElementsAre("No history at " + store().string() + "; nothing to convert."));
    // An empty store differs from a missing one: it counts as converted with 0 rows, and no backup
    // is made for it.
    writeFile(store(), "");
    EXPECT_EQ(run(false), 0);
    EXPECT_THAT(outLines(), ElementsAre("Already converted: all 0 rows carry the current schema."));
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(MigrateStoreTest, RefusesWhileTheApplicationRuns) {
    const std::string bytes = legacyStore();
    running = true;
    // 6 stands for a running application alone, while 7 is shared by an existing backup and a
    // failed write, which only the error text tells apart.
    EXPECT_EQ(run(false), 6);
    EXPECT_EQ(err.str(), "varnoli: Varnoli is running and holds the history.\n"
                         "varnoli: quit the app, run this again, then start it.\n");
    // The refusal comes before any counting, so not even the report is printed.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(readFile(store()), bytes);
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(MigrateStoreTest, RefusesASecondConversionWhileTheBackupExists) {
    const std::string bytes = legacyStore();
    writeFile(backup(), "earlier");
    EXPECT_EQ(run(false), 7);
    EXPECT_EQ(err.str(), "varnoli: a backup already exists at " + backup().string() +
                             ", so this store has been migrated before. Move that file aside if you really mean to run "
                             "the conversion again.\n");
    EXPECT_EQ(readFile(store()), bytes);
    EXPECT_EQ(readFile(backup()), "earlier");
}

// The converted store is larger than the old one: with a file size limit between the two, the
// backup is written and the store is not, so the blobs must go back.
TEST_F(MigrateStoreTest, AStoreThatCannotBeWrittenPutsTheBlobsBack) {
    const std::string bytes = legacyStore();
    // By default this signal ends the process when a write passes the size limit; ignored, the
    // write fails with an error that the conversion can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limit = previous;
    // The backup is as long as the old store and fits, with 16 bytes to spare. Only the soft limit
    // is lowered, so it can be raised again without privileges.
    limit.rlim_cur = bytes.size() + 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int code = run(false);
    // Put back before the checks, so that the limit covers nothing but the conversion.
    setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_EQ(code, 7);
    EXPECT_EQ(err.str(), "varnoli: could not write " + store().string() + "; the blobs were moved back\n");
    EXPECT_EQ(readFile(store()), bytes);
    EXPECT_EQ(readFile(backup()), bytes);
    EXPECT_EQ(readFile(blobs() / "IMG1" / "public.png"), "png bytes");
    EXPECT_EQ(readFile(blobs() / "large.txt"), "a large text");
    // The full listing shows that the failed write left no partial file behind. It is sorted
    // because directory_iterator gives no fixed order.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("blobs", "history.jsonl", "history.jsonl.pre-schema1", "secret"));

    // The backup now stops the next run until it is moved aside.
    EXPECT_EQ(run(false), 7);
    EXPECT_THAT(err.str(), HasSubstr("a backup already exists"));
}

TEST(MigrateStoreRunning, TheInstanceLockOfTheDataFolderCounts) {
    TempDir home, other;
    EXPECT_FALSE(MigrateStore::appIsRunning(home.path()));
    {
        // The lock lives until the end of this block, so it is released before the folder under
        // test gets its own.
        auto lock = InstanceLock::acquire(other / InstanceLock::fileName);  // another folder's instance
        ASSERT_TRUE(lock && lock->isHeld());
        EXPECT_FALSE(MigrateStore::appIsRunning(home.path()));
    }
    auto lock = InstanceLock::acquire(home / InstanceLock::fileName);
    ASSERT_TRUE(lock && lock->isHeld());
    EXPECT_TRUE(MigrateStore::appIsRunning(home.path()));
    lock.reset();
    EXPECT_FALSE(MigrateStore::appIsRunning(home.path()));  // the file stays, unheld
}

TEST(MigrateStoreRunning, TheControlSocketCountsWhenItAnswers) {
    TempDir home;
    EXPECT_FALSE(MigrateStore::controlSocketAnswers(home.path()));
    const fs::path path = home / "varnoli.sock";
    auto address = makeSockaddrUn(path.string());
    ASSERT_TRUE(address);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
    // The kernel completes connections to a listening socket by itself, so no accept and no second
    // thread is needed. Nothing ever replies here: being able to connect is what counts as an
    // answer.
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_TRUE(MigrateStore::controlSocketAnswers(home.path()));
    // No instance lock is held in this folder, so the socket alone is enough to report a running
    // application.
    EXPECT_TRUE(MigrateStore::appIsRunning(home.path()));
    ::close(fd);  // the file stays behind, refusing connections
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(MigrateStore::controlSocketAnswers(home.path()));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
