// `varnoli` is a small client: the commands that only print or talk to the running instance run
// without the desktop's libraries, and every other start becomes the whole program, varnoli-app.
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::BackgroundVarnoli;
using test::VarnoliHome;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

const char* const desktopLibraries[] = {"libQt6", "libtesseract", "libX11", "libxcb", "liblept"};

// Neither does the whole program's first half, which reads the history and serves the control
// socket before the desktop program is loaded.
TEST(ProgramSplit, TheCommandAndTheInstancesFirstHalfLinkNoDesktopLibrary) {
    for (const char* file : {"varnoli", "varnoli-app", "libvarnoli-core.so"}) {
        SCOPED_TRACE(file);
        auto linked = test::runProgram({"/usr/bin/ldd", (test::binDir() / file).string()}, {});
        ASSERT_EQ(linked.exitCode, 0) << linked.err;
        EXPECT_THAT(linked.out, HasSubstr("libc.so"));
        for (const char* library : desktopLibraries) EXPECT_THAT(linked.out, Not(HasSubstr(library)));
    }
    // The command carries its C++ runtime and ICU: one copy of each, not the shared ones as well.
    auto command = test::runProgram({"/usr/bin/ldd", (test::binDir() / "varnoli").string()}, {});
    for (const char* library : {"libstdc++", "libicu"}) EXPECT_THAT(command.out, Not(HasSubstr(library)));
    auto desktop = test::runProgram({"/usr/bin/ldd", (test::binDir() / "libvarnoli-desktop.so").string()}, {});
    EXPECT_THAT(desktop.out, HasSubstr("libQt6Widgets"));
}

// A running command, here the MCP bridge waiting for its client, maps none of them either, and it
// left the data folder uncreated.
TEST(ProgramSplit, ARunningCommandMapsNoDesktopLibrary) {
    VarnoliHome varnoli;
    const auto input = varnoli.dir / "mcp-input";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    int keepOpen = ::open(input.c_str(), O_RDWR | O_CLOEXEC);  // a writer, so the bridge sees no end
    ASSERT_GE(keepOpen, 0);
    const std::string program = (test::binDir() / "varnoli").string();
    BackgroundVarnoli bridge(varnoli, {"-c", "exec \"$0\" mcp < \"$1\"", program, input.string()}, {}, "/bin/sh");
    const fs::path proc = "/proc/" + std::to_string(bridge.pid());
    // Once the bridge answers a ping, the loader is long done and the command is at work.
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
    ASSERT_EQ(::write(keepOpen, ping.data(), ping.size()), ssize_t(ping.size()));
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return bridge.standardError().find(R"("result":{})") != std::string::npos; },
                                     std::chrono::minutes(2)))
        << bridge.standardError();
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(proc / "exe", error), fs::canonical(program));
    const std::string maps = test::readFile(proc / "maps");
    EXPECT_THAT(maps, HasSubstr("libc.so"));
    for (const char* library : desktopLibraries) EXPECT_THAT(maps, Not(HasSubstr(library)));
    EXPECT_FALSE(fs::exists(varnoli.home));
    ::close(keepOpen);
}

// The bare start keeps its process id and becomes the whole program, which serves the data folder.
// The libraries of features used later (sound, HTTPS, text in images, digests) are not loaded by the
// start.
TEST(ProgramSplit, TheBareStartBecomesTheRunningInstance) {
    VarnoliHome home;
    BackgroundVarnoli instance(home);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(instance.pid()) + "/exe", error),
              fs::canonical(test::binDir() / "varnoli-app"));
    ASSERT_TRUE(home.waitForLog("first-run check: "));  // the launch has made every component
    const std::string maps = test::readFile("/proc/" + std::to_string(instance.pid()) + "/maps");
    EXPECT_THAT(maps, HasSubstr("libQt6Widgets"));
    for (const char* later : {"libpulse", "libcurl", "libtesseract", "libcrypto"}) EXPECT_THAT(maps, Not(HasSubstr(later)));
    EXPECT_EQ(home.run({"show"}).exitCode, 0);
    EXPECT_EQ(instance.stop(), 0);
}

// A signal that comes while the instance serves but its desktop is still starting ends it as one
// that comes later does: the launch completes, the loop quits at once and the process exits 0.
TEST(ProgramSplit, AQuitSignalDuringTheStartEndsTheInstanceCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        VarnoliHome home;
        BackgroundVarnoli instance(home);
        ASSERT_TRUE(test::waitUntilServing(home.socketPath)) << instance.standardError();
        EXPECT_EQ(instance.stop(signal), 0) << instance.standardError();
        EXPECT_TRUE(home.waitForLog(signal == SIGTERM ? "[INFO] quit: SIGTERM" : "[INFO] quit: SIGINT"));
    }
}

// A command that needs the whole program says so when it is missing, instead of failing quietly.
TEST(ProgramSplit, AMissingWholeProgramIsReported) {
    VarnoliHome home;
    const fs::path lone = home.dir / "bin" / "varnoli";
    fs::create_directories(lone.parent_path());
    fs::copy_file(test::binDir() / "varnoli", lone);
    auto result = home.run({}, {}, lone.string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("varnoli: cannot start "));
    EXPECT_THAT(result.err, HasSubstr("varnoli-app: No such file or directory\n"));
    EXPECT_EQ(home.run({"--version"}, {}, lone.string()).exitCode, 0);  // printing needs none of it
}

// The whole program loads its desktop half from beside its first half: without it the start says so
// and exits 1, leaving no socket behind, and the commands that need no desktop still run.
TEST(ProgramSplit, AMissingDesktopProgramIsReported) {
    VarnoliHome home;
    const fs::path lone = home.dir / "lib";
    fs::create_directories(lone);
    fs::copy_file(test::binDir() / "libvarnoli-core.so", lone / "libvarnoli-core.so");
    const std::map<std::string, std::string> firstHalfAlone{{"LD_LIBRARY_PATH", lone.string()}};
    const std::string program = (test::binDir() / "varnoli-app").string();
    auto result = home.run({}, firstHalfAlone, program);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("varnoli: cannot load the desktop program " + (lone / "libvarnoli-desktop.so").string()));
    EXPECT_FALSE(fs::exists(home.socketPath));
    EXPECT_EQ(home.run({"migrate-store", "--dry-run"}, firstHalfAlone, program).exitCode, 1);
    EXPECT_EQ(home.run({"--version"}, firstHalfAlone, program).exitCode, 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
