#include "EndToEnd/VarnoliProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

// A store of the older form: one text row without a content identifier.
void writeLegacyStore(const VarnoliHome& varnoli) {
    std::filesystem::create_directories(varnoli.home);
    writeFile(varnoli.home / "history.jsonl", R"({"kind":"text","text":"hello","ts":1600000007})" "\n");
}

// Each test runs a copy of the executable of its own, so that a check that counted every process of
// the same executable (other tests run the build's varnoli meanwhile) would show here as a refusal.
std::string privateCopy(const VarnoliHome& varnoli) {
    auto copy = varnoli.dir / "bin" / "varnoli";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(binDir() / "varnoli", copy);
    std::filesystem::copy_file(binDir() / "varnoli-app", copy.parent_path() / "varnoli-app");
    return copy.string();
}

TEST(MigrateStoreCommand, DryRunReportsAndWritesNothing) {
    VarnoliHome varnoli;
    writeLegacyStore(varnoli);
    const std::string before = readFile(varnoli.home / "history.jsonl");
    auto result = varnoli.run({"migrate-store", "--dry-run"}, {}, privateCopy(varnoli));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Converted 1 of 1 rows."), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Dry run: nothing was written."), std::string::npos) << result.out;
    EXPECT_EQ(readFile(varnoli.home / "history.jsonl"), before);
}

TEST(MigrateStoreCommand, RefusesWhileTheApplicationRuns) {
    VarnoliHome varnoli;
    writeLegacyStore(varnoli);
    const std::string program = privateCopy(varnoli);
    BackgroundVarnoli instance(varnoli, {}, {}, program);
    ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError();
    auto result = varnoli.run({"migrate-store", "--dry-run"}, {}, program);
    EXPECT_EQ(result.exitCode, 6) << result.out << result.err;
    EXPECT_EQ(instance.stop(), 0);
}

// An MCP client keeps `varnoli mcp` running with its input open; that process holds no history.
TEST(MigrateStoreCommand, AnIdleMcpBridgeDoesNotBlockIt) {
    VarnoliHome varnoli;
    writeLegacyStore(varnoli);
    const std::string program = privateCopy(varnoli);
    const auto input = varnoli.dir / "mcp-input";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    int keepOpen = ::open(input.c_str(), O_RDWR | O_CLOEXEC);  // a writer, so the bridge sees no end
    ASSERT_GE(keepOpen, 0);
    BackgroundVarnoli bridge(varnoli, {"-c", "exec \"$0\" mcp < \"$1\"", program, input.string()}, {}, "/bin/sh");
    const auto exe = "/proc/" + std::to_string(bridge.pid()) + "/exe";
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        std::error_code error;
        return std::filesystem::read_symlink(exe, error) == program;
    })) << bridge.standardError();
    auto result = varnoli.run({"migrate-store", "--dry-run"}, {}, program);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Converted 1 of 1 rows."), std::string::npos) << result.out;
    EXPECT_FALSE(bridge.waitForExit(std::chrono::milliseconds(0))) << "the bridge was to stay idle";
    ::close(keepOpen);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
