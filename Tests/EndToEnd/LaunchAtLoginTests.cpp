#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::BackgroundVarnoli;
using test::VarnoliHome;
namespace fs = std::filesystem;

// A copy of the program laid out as an installation: <prefix>/bin/varnoli, the whole program it
// starts in <prefix>/lib/varnoli, and <prefix>/share/varnoli/Resources. Only an installed program
// registers itself, and it registers the command, not the program it started.
std::string installCopy(const fs::path& prefix) {
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "varnoli");
    fs::create_directories(prefix / "share" / "varnoli" / "Resources");
    fs::copy_file(test::binDir() / "varnoli", prefix / "bin" / "varnoli");
    fs::copy_file(test::binDir() / "varnoli-app", prefix / "lib" / "varnoli" / "varnoli-app");
    return (prefix / "bin" / "varnoli").string();
}

// Starts the program with the words, waits until it serves, and stops it.
void runInstance(const VarnoliHome& home, const std::vector<std::string>& words, const std::string& program) {
    BackgroundVarnoli instance(home, words, {}, program);
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    EXPECT_EQ(instance.stop(), 0);
}

TEST(LaunchAtLogin, TheInstallersChoiceIsAppliedByTheInstalledInstance) {
    VarnoliHome home;
    std::string program = installCopy(home.dir / "prefix with space");
    fs::path entry = home.dir / "config" / "autostart" / "varnoli.desktop";
    fs::path preferences = home.dir / "config" / "varnoli" / "jp.varnoli.app.json";

    // Both choices given: on wins.
    runInstance(home, {"--suite-launch-at-login=off", "--suite-launch-at-login=on"}, program);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_THAT(test::readFile(entry), testing::HasSubstr("\nExec=\"" + program + "\"\n"));
    auto stored = nlohmann::json::parse(test::readFile(preferences), nullptr, false);
    EXPECT_EQ(stored.value("launch_at_login_default_applied", false), true) << stored.dump();

    // Without a choice nothing changes.
    runInstance(home, {}, program);
    EXPECT_TRUE(fs::exists(entry));

    runInstance(home, {"--suite-launch-at-login=off"}, program);
    EXPECT_FALSE(fs::exists(entry));
}

TEST(LaunchAtLogin, TheBuildTreeProgramNeverRegisters) {
    VarnoliHome home;
    runInstance(home, {"--suite-launch-at-login=on"}, (test::binDir() / "varnoli").string());
    EXPECT_FALSE(fs::exists(home.dir / "config" / "autostart" / "varnoli.desktop"));
    // The first run notes the setup assistant in the settings, never the launch-at-login default.
    auto stored = nlohmann::json::parse(test::readFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json"), nullptr, false);
    EXPECT_FALSE(stored.is_object() && stored.contains("launch_at_login_default_applied")) << stored.dump();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
