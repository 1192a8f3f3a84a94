#include "EndToEnd/VarnoliProcess.h"

#include <gtest/gtest.h>

namespace varnoli::test {
namespace {

// A store of the older form: one text row without a content identifier.
void writeLegacyStore(const VarnoliHome& varnoli) {
    std::filesystem::create_directories(varnoli.home);
    writeFile(varnoli.home / "history.jsonl", R"({"kind":"text","text":"hello","ts":1600000007})" "\n");
}

// The command refuses while any copy of its own executable runs, and other tests run the build's
// varnoli at the same time: each test runs a copy of its own.
std::string privateCopy(const VarnoliHome& varnoli) {
    auto copy = varnoli.dir / "bin" / "varnoli";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(binDir() / "varnoli", copy);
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
    ASSERT_TRUE(waitUntilServing(varnoli.socketPath)) << instance.standardError();
    auto result = varnoli.run({"migrate-store", "--dry-run"}, {}, program);
    EXPECT_EQ(result.exitCode, 6) << result.out << result.err;
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace
}  // namespace varnoli::test
