// What the running program does with files it cannot read or write, as a user meets it: a sticky
// board file that only partly reads is set aside under a dated name (never written over), its
// readable note comes back on screen and the message pill says what happened; sticky notes and a
// history that cannot be saved on a full disk are told on the pill at once, and a quit that cannot
// save them says so in the log as an error.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/FailingFolders.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

class UnsavedWrites : public testing::Test {
protected:
    void SetUp() override {
        if (!Xvfb::installed() || !programInstalled("openbox") || !programInstalled("xclip"))
            GTEST_SKIP() << "Xvfb, openbox or xclip is not installed";
        ASSERT_TRUE(x_.running()) << x_.error();
        windowManager_ = std::make_unique<BackgroundProgram>(std::vector<std::string>{*programPath("openbox")});
        ASSERT_TRUE(waitForWindowManager(x_.display())) << "openbox does not manage the screen";
        fs::create_directories(home_.dir / "config" / "varnoli");
        // The message pill is the window named by its text.
        writeFile(home_.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                  R"({"listening_display": "instant", "setup_assistant_seen_revision": 1, "language": "en"})");
    }
    bool pillShows(const std::string& text) const {
        return VarnoliHome::waitFor([&] { return !visibleWindowNamed(x_.display(), text).empty(); });
    }
    std::vector<fs::path> setAside(const std::string& name) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(home_.home))
            if (entry.path().filename().string().starts_with(name + ".bad-")) found.push_back(entry.path());
        return found;
    }

    Xvfb x_;
    std::unique_ptr<BackgroundProgram> windowManager_;
    VarnoliHome home_;
};

TEST_F(UnsavedWrites, AStickyBoardThatOnlyPartlyReadsIsSetAsideAndItsNoteComesBack) {
    const json kept = {{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                       {"text", "kept through a damaged file"},
                       {"createdAtMs", 1700000000000},
                       {"normalizedOrigin", {{"x", 0.2}, {"y", 0.5}}},
                       {"size", {{"width", 300}, {"height", 100}}}};
    const std::string damaged = json{{"version", 1}, {"notes", {kept, "not a note"}}}.dump();
    fs::create_directories(home_.home);
    writeFile(home_.home / "sticky-notes.json", damaged);

    BackgroundVarnoli instance(home_, {});
    ASSERT_TRUE(home_.waitForLog("sticky-notes: restored 1 note(s) (trash 0)")) << readFile(home_.logFile);
    const std::vector<fs::path> aside = setAside("sticky-notes.json");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), damaged);
    const std::string name = aside[0].filename().string();
    EXPECT_TRUE(home_.waitForLog("[WARN] sticky-notes: sticky-notes.json holds 1 note(s) that do not read; it is kept as " +
                                 name + " and 1 note(s) of it are used"));
    EXPECT_TRUE(pillShows("Some sticky notes could not be read. Their file is kept as " + name)) << readFile(home_.logFile);
    EXPECT_FALSE(visibleWindowsOfClass(x_.display(), "varnoli").empty());
    // The board begins a new file with the note that read.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        const json board = json::parse(readFile(home_.home / "sticky-notes.json"), nullptr, false);
        return board.is_object() && board["notes"].size() == 1 && board["notes"][0]["text"] == kept["text"];
    })) << readFile(home_.home / "sticky-notes.json");
    EXPECT_EQ(instance.stop(), 0);
    EXPECT_EQ(setAside("sticky-notes.json"), aside);
}

// A crash between the two writes of a close left the note in both files; on a full disk the
// launch cannot take it out of the trash file, and the quit cannot write the board.
TEST_F(UnsavedWrites, StickyNotesThatCannotBeSavedAreToldOnScreenAndAtQuit) {
    SmallDisk disk(home_.home);
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
    const json note = {{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                       {"text", "on a full disk"},
                       {"createdAtMs", 1700000000000},
                       {"normalizedOrigin", {{"x", 0.2}, {"y", 0.5}}},
                       {"size", {{"width", 300}, {"height", 100}}}};
    json closed = note;
    closed["closedAtMs"] = 1700000001000;
    const std::string board = json{{"version", 1}, {"notes", {note}}}.dump();
    const std::string trash = json{{"version", 1}, {"notes", {closed}}}.dump();
    writeFile(home_.home / "sticky-notes.json", board);
    writeFile(home_.home / "sticky-notes-trash.json", trash);
    disk.fill();

    BackgroundVarnoli instance(home_, {});
    ASSERT_TRUE(home_.waitForLog("sticky-notes: restored 1 note(s) (trash 0)")) << readFile(home_.logFile);
    EXPECT_TRUE(home_.waitForLog("[ERROR] sticky-notes: write to " + (home_.home / "sticky-notes-trash.json").string() +
                                 " failed: "));
    EXPECT_TRUE(pillShows("Sticky notes could not be saved: No space left on device")) << readFile(home_.logFile);

    EXPECT_EQ(instance.stop(), 0);
    EXPECT_TRUE(home_.waitForLog("[ERROR] sticky-notes: 1 note(s) on the board were not saved")) << readFile(home_.logFile);
    EXPECT_EQ(readFile(home_.home / "sticky-notes.json"), board);
    EXPECT_EQ(readFile(home_.home / "sticky-notes-trash.json"), trash);
}

TEST_F(UnsavedWrites, AHistoryThatStopsBeingSavedIsToldOnScreenAndAtQuit) {
    SmallDisk disk(home_.home);
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
    const fs::path store = home_.home / "history.jsonl";
    BackgroundVarnoli instance(home_, {});
    ASSERT_TRUE(waitUntilLaunched(home_)) << instance.standardError();
    BackgroundProgram first({"xclip", "-quiet", "-selection", "clipboard"}, "copied with room to spare");
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return readFile(store).find("room to spare") != std::string::npos; }));

    disk.fill();
    BackgroundProgram second({"xclip", "-quiet", "-selection", "clipboard"}, "copied on a full disk");
    ASSERT_TRUE(home_.waitForLog("history.jsonl write failed: No space left on device")) << readFile(home_.logFile);
    EXPECT_TRUE(pillShows("History is not being saved: No space left on device")) << readFile(home_.logFile);

    EXPECT_EQ(instance.stop(), 0);
    EXPECT_TRUE(home_.waitForLog("[ERROR] history: quit without saving (No space left on device); what changed since the last "
                                 "write is lost"))
        << readFile(home_.logFile);
    EXPECT_EQ(readFile(store).find("full disk"), std::string::npos);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
