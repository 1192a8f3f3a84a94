// The real program with something else than a file where one of its files belongs: a pipe as the
// settings file and as the log, a pipe and a device named as a pins document, a folder as the
// history, a terabyte as a pin-sync device file. It starts and serves, refuses each at once, and
// says so.
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

// Generous: every wait is for an event, and a busy machine starts the program slowly.
constexpr std::chrono::minutes patience{2};

TEST(SpecialFiles, PipesInPlaceOfTheSettingsAndTheLogHoldNeitherTheStartNorLaterPinsCommands) {
    VarnoliHome varnoli;
    fs::create_directories(varnoli.home);
    fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(varnoli.dir / "config" / "varnoli");
    fs::create_directories(varnoli.logFile.parent_path());
    ASSERT_EQ(::mkfifo((varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(varnoli.logFile.c_str(), 0600), 0);

    BackgroundVarnoli instance(varnoli);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return SocketProbe::state(varnoli.socketPath, 1) == SocketProbe::PathState::live; },
                                     patience))
        << instance.standardError();
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return instance.standardError().find("cannot open the log file") != std::string::npos; },
                                     patience))
        << instance.standardError();

    const fs::path pipe = varnoli.dir / "pins.varnolipins";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& named : {pipe.string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(named);
        ProgramResult import = varnoli.run({"pins", "import", named});
        EXPECT_EQ(import.exitCode, 1);
        EXPECT_EQ(import.err, "varnoli: could not read " + named + ": is not a regular file\n");
    }
    ProgramResult exported = varnoli.run({"pins", "export", (varnoli.dir / "out.varnolipins").string()});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_TRUE(fs::is_fifo(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json"));
    EXPECT_EQ(instance.stop(), 0) << instance.standardError();
}

// A history.jsonl that cannot be read stays as it is, and a copy the API is asked for is answered
// as one that was not saved, with the real reason, in the answer and in the log.
TEST(SpecialFiles, AHistoryThatCannotBeReadIsNotWrittenOverAndAnswersNotSaved) {
    VarnoliHome varnoli;
    fs::create_directories(varnoli.home / "history.jsonl");
    fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(varnoli.dir / "config" / "varnoli");
    writeFile(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json", R"({"apiEnabled": true})");
    BackgroundVarnoli instance(varnoli);
    const std::string api = (varnoli.home / "api.sock").string();
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return SocketProbe::state(api, 1) == SocketProbe::PathState::live; }, patience))
        << instance.standardError();
    const std::string store = (varnoli.home / "history.jsonl").string();
    EXPECT_TRUE(varnoli.waitForLog("[ERROR] history: " + store +
                                   " is not a regular file; the history is not written until it can be read"));

    auto copy = runProgram({"/usr/bin/curl", "-s", "-w", "\n%{http_code}", "--unix-socket", api, "-X", "POST",
                            "--data-binary", R"({"text":"copied now"})", "http://localhost/v1/clipboard"});
    const size_t split = copy.out.rfind('\n');
    ASSERT_NE(split, std::string::npos) << copy.out;
    EXPECT_EQ(copy.out.substr(split + 1), "500");
    json answer = json::parse(copy.out.substr(0, split), nullptr, false);
    EXPECT_EQ(answer["error"]["code"], "not_saved") << copy.out;
    EXPECT_THAT(answer["error"]["message"].get<std::string>(), HasSubstr(store + " is not a regular file"));
    EXPECT_EQ(instance.stop(), 0) << instance.standardError();
    EXPECT_TRUE(fs::is_directory(varnoli.home / "history.jsonl"));
}

// Anyone who can write to a shared pin-sync folder can put a huge file in it: the instance skips
// it with one warning and serves on.
TEST(SpecialFiles, AHugeDeviceFileInTheSyncFolderIsSkippedWithOneWarning) {
    VarnoliHome varnoli;
    fs::create_directories(varnoli.home);
    fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path space = varnoli.dir / "shared" / "Varnoli Pins";
    fs::create_directories(space / "devices");
    writeFile(space / "space.json", R"({"createdAt":1,"format":"varnoli-pins-space","id":"x","version":1})");
    const fs::path huge = space / "devices" / "huge.json";
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0);
    ::close(fd);
    fs::create_directories(varnoli.dir / "config" / "varnoli");
    writeFile(varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json",
              json{{"pinSyncFolder", space.string()}}.dump());

    BackgroundVarnoli instance(varnoli);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return SocketProbe::state(varnoli.socketPath, 1) == SocketProbe::PathState::live; },
                                     patience))
        << instance.standardError();
    const std::string warning = "[WARN] pin sync: skipped " + huge.string() + ": it is larger than 52428800 bytes";
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return readFile(varnoli.logFile).find(warning) != std::string::npos; }, patience))
        << readFile(varnoli.logFile);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return fs::exists(space / "devices" / "huge.json") && fs::exists(space / "blobs"); },
                                     patience));
    EXPECT_EQ(varnoli.run({"pins", "export", (varnoli.dir / "out.varnolipins").string()}).exitCode, 0);
    EXPECT_EQ(instance.stop(), 0) << instance.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
