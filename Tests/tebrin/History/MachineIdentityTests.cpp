/*
 * Runs MachineIdentity::loadOrCreate on files in temporary folders and checks both the identifier
 * it returns and what is left on disk. A usable stored identifier comes back trimmed, while a
 * missing or unusable file leads to a new lowercase UUID that is stored for the next call.
 * MachineIdentity::owner is tested apart, because its value is kept after the first read.
 */
#include "tebrin/History/MachineIdentity.h"

#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::modeOf;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// Compiled when a test asks, not as the program starts: every test of the program is a process of
// its own, and each would pay for compiling it.
const std::regex& lowerUUID() {
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return pattern;
}

TEST(MachineIdentity, KeepsAStoredIdentifierWithoutRewritingIt) {
    TempDir dir;
    writeFile(dir / "machine-id", "  Some-Mac-ID \t\n\n");
    ::chmod((dir / "machine-id").c_str(), 0644);
    EXPECT_EQ(MachineIdentity::loadOrCreate(dir / "machine-id"), "Some-Mac-ID");
    EXPECT_EQ(readFile(dir / "machine-id"), "  Some-Mac-ID \t\n\n");
    // A newly made file gets 0600, so finding 0644 here also shows that the file was not replaced.
    EXPECT_EQ(modeOf(dir / "machine-id"), 0644u);
}

TEST(MachineIdentity, MakesAndStoresANewIdentifierWhenNoneIsUsable) {
    TempDir dir;
    // "<missing>" is a marker for writing no file at all; the byte \xFF never occurs in valid
    // UTF-8.
    for (std::string content : {std::string("<missing>"), std::string(" \n\t"), std::string("bad \xFF utf8")}) {
        if (content != "<missing>") writeFile(dir / "machine-id", content);
        std::string identifier = MachineIdentity::loadOrCreate(dir / "machine-id");
        EXPECT_TRUE(std::regex_match(identifier, lowerUUID())) << identifier;
        EXPECT_EQ(readFile(dir / "machine-id"), identifier + "\n");
        EXPECT_EQ(modeOf(dir / "machine-id"), 0600u);
        EXPECT_EQ(MachineIdentity::loadOrCreate(dir / "machine-id"), identifier);
        std::filesystem::remove(dir / "machine-id");
    }
}

TEST(MachineIdentity, UnwritableFileIsLoggedAndTheNewIdentifierStillUsed) {
    TempDir dir, logs;
    ScopedEnv logDir("VARNOLI_LOG_DIR", logs.path().string());
    std::string identifier = MachineIdentity::loadOrCreate(dir / "no-such-folder" / "machine-id");
    EXPECT_TRUE(std::regex_match(identifier, lowerUUID()));
    appLog().flush();
    EXPECT_THAT(readFile(logs / "Varnoli.log"), ::testing::HasSubstr("could not write machine-id"));
}

// TEBRIN_HOME has to be set before the first owner() call, since later calls no longer look at the
// folder.
TEST(MachineIdentity, OwnerIsReadOnceFromTheDataFolder) {
    TempDir home;
    ScopedEnv env("TEBRIN_HOME", home.path().string());
    const std::string& first = MachineIdentity::owner();
    EXPECT_TRUE(std::regex_match(first, lowerUUID()));
    writeFile(home / "machine-id", "changed\n");
    EXPECT_EQ(MachineIdentity::owner(), first);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
