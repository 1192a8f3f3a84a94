// The counted correction pairs: the rules of the value, and the file the store keeps them in
// (read by jq, as a user or the home window would), including files that are not what they claim.
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"

#include "../../Settings/DictationTestHome.h"
#include "Support/FailingFolders.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;
using Pair = CorrectionPairs::Pair;

constexpr double t0 = 1772357400;  // 2026-03-01T09:30:00Z

// The copies of a file that did not read, set aside beside it.
std::vector<fs::path> setAside(const fs::path& file) {
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".bad-")) aside.push_back(entry.path());
    return aside;
}

TEST(CorrectionPairs, KatakanaAndHiraganaMisheardSpellingsShareOneRecord) {
    CorrectionPairs pairs;
    pairs.note({"改修", "カイシュウ"}, "ja", t0);
    pairs.note({"改修", "かいしゅう"}, "ja", t0 + 5);
    ASSERT_EQ(pairs.records.size(), 1u);
    EXPECT_EQ(pairs.records[0].count, 2);
    EXPECT_EQ(pairs.records[0].misheard, "かいしゅう");
    EXPECT_EQ(pairs.records[0].firstSeen, t0);
    EXPECT_EQ(pairs.records[0].lastSeen, t0 + 5);
    pairs.note({"カイシュウ", "回収"}, "ja", t0);  // correct spellings are not folded
    pairs.note({"かいしゅう", "回収"}, "ja", t0);
    pairs.note({"改修", "かいしゅう"}, "en", t0);
    EXPECT_EQ(pairs.records.size(), 4u);
    pairs.remove({"改修", "カイシュウ"}, std::nullopt);
    EXPECT_EQ(pairs.records.size(), 2u);
}

TEST(CorrectionPairs, NotingPrunesTheOldAndTheSurplus) {
    CorrectionPairs pairs;
    pairs.records.push_back({"a", "A", "ja", 1, t0, t0, std::nullopt});
    pairs.records.push_back({"b", "B", "ja", 1, t0 + 1, t0 + 1, std::nullopt});
    pairs.putOff({"x", "X"}, "ja", t0 + CorrectionPairs::keptSeconds + 2);  // put off and remove never prune
    EXPECT_EQ(pairs.records.size(), 2u);
    pairs.note({"C", "c"}, "ja", t0 + CorrectionPairs::keptSeconds + 1);
    ASSERT_EQ(pairs.records.size(), 2u);  // a seen 90 days and a second ago; b exactly at the cut-off
    EXPECT_EQ(pairs.records[0].misheard, "b");

    CorrectionPairs full;
    for (int i = 0; i < 200; ++i) full.records.push_back({"m" + std::to_string(i), "c", "ja", 1, t0 + i, t0 + i, std::nullopt});
    full.note({"new", "old"}, "ja", t0 + 500);
    ASSERT_EQ(full.records.size(), 200u);
    EXPECT_EQ(full.records.front().misheard, "old");     // newest first after a trim
    EXPECT_EQ(full.records.back().misheard, "m1");       // m0, the oldest, went
}

TEST(CorrectionPairs, PuttingOffIsSevenCalendarDaysInTheUsersZone) {
    auto zone = std::make_unique<test::ScopedEnv>("TZ", "Europe/Berlin");
    tzset();
    CorrectionPairs pairs;
    const double beforeSummerTime = 1774605600;  // 2026-03-27T10:00:00Z, the clocks go forward on the 29th
    pairs.note({"校正", "構成"}, "ja", beforeSummerTime);
    pairs.putOff({"校正", "構成"}, "ja", beforeSummerTime);
    ASSERT_TRUE(pairs.records[0].laterUntil);
    EXPECT_EQ(*pairs.records[0].laterUntil - beforeSummerTime, 7 * 86400 - 3600);
    const CorrectionPairs before = pairs;
    pairs.putOff({"x", "y"}, "ja", beforeSummerTime);
    EXPECT_EQ(pairs, before);
    zone.reset();
    tzset();
}

TEST(CorrectionPairs, TheFileIsASortedArrayAndReadsBack) {
    CorrectionPairs pairs;
    pairs.note({"校正", "構成"}, "ja", t0);
    pairs.records[0].laterUntil = t0 + 60;
    const std::string text = pairs.encoded();
    EXPECT_EQ(CorrectionPairs::decoded(text), pairs);
    const auto jq = test::programPath("jq");
    ASSERT_TRUE(jq) << "jq is needed; scripts/install-deps installs it";
    test::TempDir dir;
    test::writeFile(dir / "p.json", text);
    EXPECT_EQ(test::runProgram({*jq, "-S", ".", (dir / "p.json").string()}).out, text);
    EXPECT_EQ(test::runProgram({*jq, "-c", ".[0].laterUntil", (dir / "p.json").string()}).out, "\"2026-03-01T09:31:00Z\"\n");
    // Without "laterUntil" a record reads; without "count", or with a date that is not one, no file does.
    EXPECT_TRUE(CorrectionPairs::decoded(R"([{"misheard":"a","correct":"b","language":"ja","count":1,)"
                                         R"("firstSeen":"2026-03-01T09:30:00Z","lastSeen":"2026-03-01T09:30:00Z","x":1}])"));
    for (const char* bad : {R"([{"misheard":"a","correct":"b","language":"ja","firstSeen":"2026-03-01T09:30:00Z","lastSeen":"2026-03-01T09:30:00Z"}])",
                            R"([{"misheard":"a","correct":"b","language":"ja","count":1,"firstSeen":"yesterday","lastSeen":"2026-03-01T09:30:00Z"}])",
                            R"({"records":[]})", "not json", R"([{"misheard":"a","correct":"b","language":"ja","count":1.5}])"})
        EXPECT_FALSE(CorrectionPairs::decoded(bad)) << bad;
}

TEST(CorrectionPairStore, WritesPrivatelyOnItsQueueAndLogsEachChange) {
    test::DictationTestHome home;
    const fs::path file = home.config() / "correction-pairs.json";
    {
        CorrectionPairStore store(file);
        store.note({"校正", "構成"}, "ja", t0);
        store.note({"校正", "コウセイ"}, "ja", t0 + 1);
        store.remove({"無い", "ない"}, std::nullopt);  // nothing changes: nothing written or logged
        store.putOff({"無い", "ない"}, "ja", t0);
        store.flush();
        EXPECT_EQ(test::modeOf(file), 0600u);
        EXPECT_EQ(CorrectionPairs::decoded(test::readFile(file))->records.size(), 2u);
        store.remove({"校正", "構成"}, std::nullopt);
        store.flush();
    }
    EXPECT_EQ(home.logLines(), (Texts{"[INFO] correction pairs: noted (1 times, 1 pairs kept)",
                                      "[INFO] correction pairs: noted (1 times, 2 pairs kept)",
                                      "[INFO] correction pairs: put off for 7 days",
                                      "[INFO] correction pairs: registered, dropped"}));
    CorrectionPairStore again(file);
    EXPECT_EQ(again.pairs().records.size(), 1u);
}

TEST(CorrectionPairStore, AFileThatDoesNotReadIsSetAsideBeforeTheNextWrite) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string huge = "[" + std::string(20 * 1024 * 1024, ' ') + "]";
    test::DictationTestHome home;
    int folder = 0;
    for (const std::string& content : {std::string("not json"), deep, huge, std::string(R"([{"misheard":"a"}])")}) {
        const fs::path file = home.config() / std::to_string(++folder) / "correction-pairs.json";
        fs::create_directories(file.parent_path());
        test::writeFile(file, content);
        CorrectionPairStore store(file);
        EXPECT_TRUE(store.pairs().records.empty());
        store.note({"校正", "構成"}, "ja", t0);
        store.flush();
        const std::vector<fs::path> aside = setAside(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readFile(aside[0]).size(), content.size());
        EXPECT_EQ(test::modeOf(aside[0]), 0600u);
        EXPECT_EQ(CorrectionPairs::decoded(test::readFile(file))->records.size(), 1u);
        const Texts lines = home.logLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[WARN] correction pairs: could not read the file, starting empty"),
                  folder);
    }
}

// Something that cannot be opened as the file is no empty file: it is set aside like one that does
// not parse, never taken away by the next write.
TEST(CorrectionPairStore, SomethingThatIsNotAFileInItsPlaceIsSetAsideBeforeTheNextWrite) {
    test::DictationTestHome home;
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = home.config() / name / "correction-pairs.json";
        fs::create_directories(file.parent_path());
        make(file);
        const fs::file_type type = fs::symlink_status(file).type();
        CorrectionPairStore store(file);
        store.note({"校正", "構成"}, "ja", t0);
        store.flush();
        const std::vector<fs::path> aside = setAside(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), type);
        EXPECT_EQ(CorrectionPairs::decoded(test::readFile(file))->records.size(), 1u);
    }
    const Texts lines = home.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[WARN] correction pairs: could not read the file, starting empty"), 3);
}

// A file that did not read and cannot be moved aside (its folder refuses) is never written over;
// once the folder takes changes again, it is set aside and the pairs noted meanwhile are written.
TEST(CorrectionPairStore, AnUnreadFileThatCannotBeSetAsideIsNeverWrittenOver) {
    test::DictationTestHome home;
    const fs::path folder = home.config() / "locked";
    fs::create_directories(folder);
    const fs::path file = folder / "correction-pairs.json";
    test::writeFile(file, "not pairs");
    CorrectionPairStore store(file);
    {
        test::ReadOnlyFolder locked(folder);
        ASSERT_TRUE(locked.refusesWrites);
        store.note({"校正", "構成"}, "ja", t0);
        store.flush();
    }
    EXPECT_EQ(test::readFile(file), "not pairs");
    store.note({"機会", "機械"}, "ja", t0);
    store.flush();
    const std::vector<fs::path> aside = setAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), "not pairs");
    EXPECT_EQ(CorrectionPairs::decoded(test::readFile(file))->records.size(), 2u);
}

// The same where only the set-aside fails: the file's name leaves no room for the set-aside's dated
// mark, yet room for the temporary file of a write.
TEST(CorrectionPairStore, AnUnreadFileWhoseSetAsideFailsWhileAWriteWouldNotIsKept) {
    test::DictationTestHome home;
    fs::create_directories(home.config());
    const fs::path file = home.config() / std::string(236, 'p');
    test::writeFile(file, "not pairs");
    CorrectionPairStore store(file);
    store.note({"校正", "構成"}, "ja", t0);
    store.flush();
    EXPECT_EQ(test::readFile(file), "not pairs");
}

TEST(CorrectionPairStore, AFailedWriteIsLoggedAndTheNextOneCarriesTheChange) {
    test::DictationTestHome home;
    const fs::path folder = home.config() / "locked";
    fs::create_directories(folder);
    CorrectionPairStore store(folder / "correction-pairs.json");
    {
        test::ReadOnlyFolder locked(folder);
        ASSERT_TRUE(locked.refusesWrites);
        store.note({"校正", "構成"}, "ja", t0);
        store.flush();
    }
    // The write runs on the store's queue: its line and the caller's "noted" line come in either order.
    Texts lines = home.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("[WARN] correction pairs: could not save: "); }),
              1)
        << lines[0] << "\n" << lines[1];
    store.note({"x", "y"}, "ja", t0);
    store.flush();
    EXPECT_EQ(CorrectionPairs::decoded(test::readFile(folder / "correction-pairs.json"))->records.size(), 2u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
