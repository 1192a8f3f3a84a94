// Starting other programs and opening places with the desktop's opener: how each ended reaches
// the caller (started or not, its exit status, a signal), xdg-open is the one found on PATH and
// gets the place as one argument, and an opener that opened nothing is logged.
#include "tebrin/Desktop/ProgramLauncher.h"

#include "Platform/fake/ManualMainQueue.h"

#include "../Settings/DictationTestHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using ::testing::Contains;

// A stand-in xdg-open in `folder` that writes its arguments, one a line, beside itself and ends
// with `body` (a line of shell; builtins only, as PATH holds nothing else).
void installOpener(const fs::path& folder, const std::string& body) {
    fs::create_directories(folder);
    test::writeFile(folder / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/arguments\"\n" + body + "\n");
    ::chmod((folder / "xdg-open").c_str(), 0755);
}

// How the opener in `folder` ended, told on the main queue.
std::optional<ProgramLauncher::Ending> openThrough(const fs::path& folder, const std::string& place) {
    // Nothing else on PATH: the system's own xdg-open is never the one that runs.
    test::ScopedEnv path("PATH", folder.string());
    ManualMainQueue main;
    std::optional<ProgramLauncher::Ending> ended;
    ProgramLauncher::openWithDesktop(place, main, [&](const ProgramLauncher::Ending& ending) { ended = ending; });
    main.runUntil([&] { return ended.has_value(); }, std::chrono::minutes(2));
    return ended;
}

TEST(ProgramLauncher, TheCallerLearnsHowTheOpenerEndedAndAFailureIsLogged) {
    test::DictationTestHome home;
    const std::string place = "/tmp/a folder; with $(odd) words";
    struct Case {
        const char* name;
        std::string body;  // none: no xdg-open on PATH
        int exitStatus, signal;
        bool spawnFailed;
    } const cases[] = {
        {"opened", "exit 0", 0, 0, false},
        {"no method available", "exit 3", 3, 0, false},
        {"the opener failed", "exit 4", 4, 0, false},
        {"killed", "kill -9 $$", 0, SIGKILL, false},
        {"no opener at all", "", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        if (!c.body.empty()) installOpener(folder.path(), c.body);
        const std::optional<ProgramLauncher::Ending> ended = openThrough(folder.path(), place);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->exitStatus, c.exitStatus);
        EXPECT_EQ(ended->signal, c.signal);
        EXPECT_EQ(ended->spawnError, c.spawnFailed ? ENOENT : 0);
        const bool opened = !c.spawnFailed && c.exitStatus == 0 && c.signal == 0;
        EXPECT_EQ(ended->succeeded(), opened);
        // The place arrives whole, as one argument: no shell read it on the way.
        if (!c.spawnFailed) {
            EXPECT_EQ(test::readFile(folder / "arguments"), place + "\n");
        }
        const auto lines = home.logLines();
        const std::string logged = "[WARN] open: xdg-open did not open it: " + ended->describe();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), logged), opened ? 0 : 1) << logged;
    }
    EXPECT_THAT(home.logLines(), Contains("[WARN] open: xdg-open did not open it: exited with status 3"));
    EXPECT_THAT(home.logLines(), Contains("[WARN] open: xdg-open did not open it: could not be started: No such file or directory"));
}

// Without a desktop environment xdg-open runs the program it found in the foreground and ends
// with that program's status when it ends: once the opener has run for a while, the caller is told
// it opened, and the later end, whatever its status, is no failure.
TEST(ProgramLauncher, AnOpenerStillRunningAfterItsStartTimeOpenedThePlace) {
    test::DictationTestHome home;
    test::TempDir folder;
    const fs::path release = folder / "release";
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // The "viewer": it waits until the test lets it end, then ends with a failure of its own.
    installOpener(folder.path(), "read line < \"${0%/*}/release\"\nexit 3");
    test::ScopedEnv path("PATH", folder.path().string());
    ManualMainQueue main;
    std::vector<ProgramLauncher::Ending> told;
    ProgramLauncher::openWithDesktop("/tmp", main, [&](const ProgramLauncher::Ending& ending) { told.push_back(ending); });
    main.advance(ProgramLauncher::openerStartTime);
    main.runPending();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].succeeded());
    test::writeFile(release, "done\n");
    const std::string late = "[INFO] open: xdg-open ended after the program it started: exited with status 3";
    EXPECT_TRUE(test::eventually([&] {
        const auto lines = home.logLines();
        return std::find(lines.begin(), lines.end(), late) != lines.end();
    }));
    main.runPending();
    EXPECT_EQ(told.size(), 1u);
    for (const std::string& line : home.logLines()) EXPECT_EQ(line.find("[WARN]"), std::string::npos) << line;
}

// The callers that do not listen for the ending still leave a line when nothing opened the place.
TEST(ProgramLauncher, AnOpenNobodyWaitsForIsLoggedWhenItFails) {
    test::DictationTestHome home;
    test::TempDir folder;
    installOpener(folder.path(), "exit 3");
    test::ScopedEnv path("PATH", folder.path().string());
    EXPECT_EQ(ProgramLauncher::openWithDesktop(fs::path("/tmp")), 0);
    const std::string logged = "[WARN] open: xdg-open did not open it: exited with status 3";
    EXPECT_TRUE(test::eventually([&] {
        const auto lines = home.logLines();
        return std::find(lines.begin(), lines.end(), logged) != lines.end();
    }));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
