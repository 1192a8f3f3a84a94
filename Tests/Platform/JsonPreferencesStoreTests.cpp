#include "Platform/PreferencesStore.h"

#include "Support/FailingFolders.h"
#include "Support/HostileFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::FlushRecorder;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// Run as a child with VARNOLI_TEST_CHILD=prefs-write, this program writes one key to a domain
// (VARNOLI_TEST_DOMAIN, VARNOLI_TEST_KEY, and VARNOLI_TEST_VALUE as JSON text) and ends.
[[maybe_unused]] const bool writerChild = test::registerChildRole("prefs-write", [] {
    auto store = openPreferencesDomain(std::getenv("VARNOLI_TEST_DOMAIN"));
    store->set(std::getenv("VARNOLI_TEST_KEY"), json::parse(std::getenv("VARNOLI_TEST_VALUE")));
    return store->synchronize() ? 0 : 1;
});

// Each test gets its own configuration root and managed folder.
class JsonPreferencesStore : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv managed{"VARNOLI_MANAGED_PREFS_DIR", (dir / "managed").string()};
    fs::path file(const std::string& domain = "test-suite") { return dir / "config" / "varnoli" / (domain + ".json"); }
    fs::path managedFile(const std::string& domain = "test-suite") { return dir / "managed" / (domain + ".json"); }
};

// The settings file is on the disk before it replaces the old one; a failed flush is a failed write.
TEST_F(JsonPreferencesStore, AWriteIsFlushedAndAFailedFlushFails) {
    auto store = openPreferencesDomain("test-suite");
    store->set("first", 1);
    ASSERT_TRUE(store->synchronize());
    {
        FlushRecorder recorder(file());
        store->set("second", 2);
        ASSERT_TRUE(store->synchronize());
        auto flushes = recorder.flushes();
        ASSERT_EQ(flushes.size(), 2u);
        EXPECT_NE(flushes[0].path.find(".json.tmp-"), std::string::npos) << flushes[0].path;
        EXPECT_EQ(json::parse(*flushes[0].watchedBytes), json({{"first", 1}}));
        EXPECT_EQ(fs::path(flushes[1].path), fs::canonical(file().parent_path()));
    }
    FlushRecorder failing;
    failing.failWith(EIO);
    store->set("third", 3);
    EXPECT_FALSE(store->synchronize());
    EXPECT_EQ(json::parse(readFile(file())), json({{"first", 1}, {"second", 2}}));
}

TEST_F(JsonPreferencesStore, KeepsEveryKindApartThroughTheFile) {
    const json values = {
        {"flag", true},
        {"whole", 5},
        {"negative", -9'007'199'254'740'993},
        {"real", 5.0},
        {"fraction", 0.1},
        {"text", "5"},
        {"list", {"a", 1, false}},
        {"map", {{"nested", {{"deep", 2.5}}}}},
        {"bytes", {{"$data", "AAEC"}}},
        {"when", {{"$date", "2026-01-02T03:04:05Z"}}},
    };
    {
        auto writer = openPreferencesDomain("test-suite");
        for (const auto& [key, value] : values.items()) writer->set(key, value);
        ASSERT_TRUE(writer->synchronize());
    }
    auto reader = openPreferencesDomain("test-suite");
    for (const auto& [key, value] : values.items()) {
        json read = reader->value(key);
        EXPECT_EQ(read, value) << key;
        EXPECT_EQ(read.is_number_float(), value.is_number_float()) << key;
        EXPECT_EQ(read.is_boolean(), value.is_boolean()) << key;
    }
    // The file itself is a plain object a user can read and edit, private to the user.
    EXPECT_EQ(json::parse(readFile(file())), values);
    EXPECT_EQ(test::modeOf(file()), 0600u);
    EXPECT_EQ(test::modeOf(file().parent_path()), 0700u);
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(JsonPreferencesStore, ChangesAreSeenAtOnceAndWrittenBySynchronize) {
    auto store = openPreferencesDomain("test-suite");
    store->set("kept", 1);
    store->set("dropped", 2);
    ASSERT_TRUE(store->synchronize());
    store->remove("dropped");
    store->set("added", "x");
    EXPECT_TRUE(store->value("dropped").is_null());
    EXPECT_EQ(store->value("added"), "x");
    EXPECT_EQ(json::parse(readFile(file())), json({{"kept", 1}, {"dropped", 2}}));
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(json::parse(readFile(file())), json({{"kept", 1}, {"added", "x"}}));
}

TEST_F(JsonPreferencesStore, ReadsNeverCreateTheFile) {
    auto store = openPreferencesDomain("test-suite");
    EXPECT_TRUE(store->value("anything").is_null());
    EXPECT_TRUE(store->synchronize());
    EXPECT_FALSE(fs::exists(dir / "config" / "varnoli"));
}

TEST_F(JsonPreferencesStore, SeesAnotherProcessWriteAndKeepsItsKeysOnItsOwnWrite) {
    auto store = openPreferencesDomain("test-suite");
    store->set("mine", "before");
    ASSERT_TRUE(store->synchronize());
    EXPECT_TRUE(store->value("theirs").is_null());

    auto child = test::runProgram({(test::binDir() / "platform_tests").string()},
                                  {{"VARNOLI_TEST_CHILD", "prefs-write"},
                                   {"VARNOLI_TEST_DOMAIN", "test-suite"},
                                   {"VARNOLI_TEST_KEY", "theirs"},
                                   {"VARNOLI_TEST_VALUE", "[1, 2.5]"}});
    ASSERT_EQ(child.exitCode, 0) << child.err;

    EXPECT_EQ(store->value("theirs"), json({1, 2.5}));
    store->set("mine", "after");
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(json::parse(readFile(file())), json({{"mine", "after"}, {"theirs", {1, 2.5}}}));
}

TEST_F(JsonPreferencesStore, SeesAHandEditOfTheFile) {
    auto store = openPreferencesDomain("test-suite");
    store->set("volume", 3);
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(store->value("volume"), 3);
    writeFile(file(), "{ \"volume\": 4 }\n");  // in place: same inode, and maybe the same file time
    EXPECT_EQ(store->value("volume"), 4);
    writeFile(file(), "{ \"volume\": 7 }\n");  // the same size again
    EXPECT_EQ(store->value("volume"), 7);
}

// Whatever stands in the file's place, the store says why it cannot read it, naming the file;
// reads it as empty; refuses to write over it, dropping the refused change; and reads the file the
// user puts back.
TEST_F(JsonPreferencesStore, AFileThatCannotBeReadIsNamedWithItsReasonAndNeverWrittenOver) {
    auto text = [](std::string bytes) { return [bytes](const fs::path& at) { writeFile(at, bytes); }; };
    std::vector<test::HostileFile> cases = test::hostileJsonFiles("{\"a\": 1}");
    cases.insert(cases.end(), {
                                  {"cut short", text("{\"a\": 1,"), "is not valid JSON"},
                                  {"trailing text", text("{\"a\": 1} trailing"), "is not valid JSON"},
                                  {"an array", text("[1, 2]"), "holds no JSON object"},
                                  {"a text", text("\"text\""), "holds no JSON object"},
                              });
    fs::create_directories(file().parent_path());
    // Only the file's own mode keeps it from a user who is not root.
    for (const fs::path& folder : {dir.path(), dir / "config", file().parent_path()})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const test::HostileFile& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.make(file()));
        const std::string before = test::entryFingerprint(file());
        auto check = [&] {
            auto store = openPreferencesDomain("test-suite");
            EXPECT_EQ(store->unreadable(), file().string() + " " + c.reason);
            EXPECT_TRUE(store->value("a").is_null());
            store->set("b", 2);
            EXPECT_FALSE(store->synchronize());
            // The refused change is gone: the store reads what the file holds, not what was not written.
            EXPECT_TRUE(store->value("b").is_null());
        };
        // Root reads a file of any mode: that one case is read as the user's own process would.
        if (c.name == "mode 0000") test::withFileModesEnforced(check);
        else check();
        EXPECT_EQ(test::entryFingerprint(file()), before);

        // The user repairs the file: it is read, and the refused change stays unwritten.
        auto store = openPreferencesDomain("test-suite");
        fs::remove_all(file());
        writeFile(file(), "{\"a\": 1}");
        EXPECT_EQ(store->unreadable(), std::nullopt);
        EXPECT_EQ(store->value("a"), 1);
        EXPECT_TRUE(store->synchronize());
        EXPECT_EQ(json::parse(readFile(file())), json({{"a", 1}}));
        fs::remove(file());
    }
}

TEST_F(JsonPreferencesStore, EmptiedFileReadsAsEmptyDomain) {
    fs::create_directories(file().parent_path());
    writeFile(file(), " \n");
    auto store = openPreferencesDomain("test-suite");
    EXPECT_TRUE(store->value("a").is_null());
    store->set("a", true);
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(json::parse(readFile(file())), json({{"a", true}}));
}

TEST_F(JsonPreferencesStore, ManagedValuesAreForcedAndWin) {
    fs::create_directories(managedFile().parent_path());
    writeFile(managedFile(), R"({"policy": true, "limit": 3})");
    auto store = openPreferencesDomain("test-suite");
    store->set("policy", false);
    store->set("own", "x");
    ASSERT_TRUE(store->synchronize());

    EXPECT_TRUE(store->isForced("policy"));
    EXPECT_TRUE(store->isForced("limit"));
    EXPECT_FALSE(store->isForced("own"));
    EXPECT_EQ(store->value("policy"), true);
    EXPECT_EQ(store->value("limit"), 3);
    EXPECT_EQ(store->value("own"), "x");
    // The user's own file keeps the user's value; the overlay is never written.
    EXPECT_EQ(json::parse(readFile(file()))["policy"], false);
    EXPECT_EQ(json::parse(readFile(managedFile())), json({{"policy", true}, {"limit", 3}}));

    // Another domain is not forced by this domain's overlay, and a broken overlay forces nothing.
    EXPECT_FALSE(openPreferencesDomain("other-suite")->isForced("policy"));
    writeFile(managedFile(), "{broken");
    EXPECT_FALSE(store->isForced("policy"));
    EXPECT_EQ(store->value("policy"), false);
}

TEST_F(JsonPreferencesStore, WritersOfOneDomainDoNotLoseEachOthersKeys) {
    constexpr int writers = 6, keysEach = 15;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([w] {
            auto store = openPreferencesDomain("test-suite");  // a store object of its own, as another process has
            for (int k = 0; k < keysEach; ++k) {
                store->set("w" + std::to_string(w) + "k" + std::to_string(k), k);
                EXPECT_TRUE(store->synchronize());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(json::parse(readFile(file())).size(), size_t(writers * keysEach));
}

TEST_F(JsonPreferencesStore, DomainNames) {
    const std::string longest(200, 'x');
    for (const std::string& name : {std::string("test-suite"), std::string(".hidden"), longest})
        EXPECT_NE(openPreferencesDomain(name), nullptr) << name;
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("../escape"), std::string("nul\0in", 6), longest + "x",
                                    std::string(applicationPreferencesDomain)})
        EXPECT_EQ(openPreferencesDomain(name), nullptr) << name;

    auto application = openApplicationPreferences();
    EXPECT_EQ(application->domain(), "jp.varnoli.app");
    application->set("k", 1);
    ASSERT_TRUE(application->synchronize());
    EXPECT_TRUE(fs::exists(file("jp.varnoli.app")));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
