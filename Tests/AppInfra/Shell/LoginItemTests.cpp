#include "AppInfra/Shell/LoginItem.h"

#include "AppInfra/Foundations/InfraLog.h"
#include "Platform/fake/MemoryPreferencesStore.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

struct LogLines {
    std::vector<std::string> info, error;
    LogLines() {
        InfraLog::setInfo([this](const std::string& line) { info.push_back(line); });
        InfraLog::setError([this](const std::string& line) { error.push_back(line); });
    }
    ~LogLines() {
        InfraLog::setInfo(nullptr);
        InfraLog::setError(nullptr);
    }
};

TEST(LoginItem, TheAutostartEntryStartsTheExecutableQuotedForTheDesktop) {
    auto entry = LoginItem::desktopEntry("/opt/My Apps/bin/varnoli");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry,
              "[Desktop Entry]\nType=Application\nName=Varnoli\nExec=\"/opt/My Apps/bin/varnoli\"\nTerminal=false\n"
              "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    // Reserved characters are escaped for the quoting and then for the value; % is no field code.
    EXPECT_NE(LoginItem::desktopEntry(R"(/o"p`t/$x\y%u)")->find(R"(Exec="/o\\"p\\`t/\\$x\\\\y%%u")"), std::string::npos);
    // A line break would start a key of its own.
    EXPECT_FALSE(LoginItem::desktopEntry("/opt/x\nHidden=true/varnoli"));
    EXPECT_FALSE(LoginItem::desktopEntry(std::string("/opt/\tx")));
}

TEST(LoginItem, EnabledWhileAVisibleEntryIsInTheAutostartFolder) {
    test::TempDir dir;
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(LoginItem::autostartFile(), dir / "autostart" / "varnoli.desktop");
    EXPECT_FALSE(LoginItem::isEnabled());
    fs::create_directories(dir / "autostart");
    test::writeFile(LoginItem::autostartFile(), *LoginItem::desktopEntry("/usr/bin/varnoli"));
    EXPECT_TRUE(LoginItem::isEnabled());
    test::writeFile(LoginItem::autostartFile(), *LoginItem::desktopEntry("/usr/bin/varnoli") + "Hidden=true\n");
    EXPECT_FALSE(LoginItem::isEnabled());
}

// A write of the entry killed before its rename leaves a new file of its own naming; reading the
// entry takes it away. Another program's files in the shared folder stay, even of that naming.
TEST(LoginItem, WhatAKilledWriteOfTheEntryLeftIsRemovedAndNothingElse) {
    test::TempDir dir;
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    fs::create_directories(dir / "autostart");
    const fs::path ours = dir / "autostart" / "varnoli.desktop.tmp-k1ll3dmidway";
    const fs::path theirs = dir / "autostart" / "other.desktop.tmp-k1ll3dmidway";
    test::writeFile(ours, "[Desktop Entry]\n");
    test::writeFile(theirs, "[Desktop Entry]\n");
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(theirs));
}

TEST(LoginItem, OutsideAnInstallationNothingIsRegisteredAndTheDefaultWaits) {
    ASSERT_FALSE(LoginItem::isRunningFromAppBundle());  // tests run from the build tree
    test::TempDir dir;
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    LogLines log;
    MemoryPreferencesStore preferences;

    EXPECT_EQ(LoginItem::setEnabled(true), "launch at login needs the .app bundle");
    EXPECT_EQ(log.error, std::vector<std::string>{"launchAtLogin: not running from an .app bundle; SMAppService unavailable"});

    EXPECT_EQ(LoginItem::applyDefaultIfNeeded(preferences), std::nullopt);
    EXPECT_EQ(log.info, std::vector<std::string>{
                            "launchAtLogin: not an .app bundle — leaving the default to a run that can register"});
    EXPECT_TRUE(preferences.value(LoginItem::defaultAppliedKey).is_null());

    LoginItem::applySuiteLoginItemChoice({"--suite-launch-at-login=on"}, preferences);
    EXPECT_TRUE(preferences.value(LoginItem::defaultAppliedKey).is_null());
    EXPECT_FALSE(fs::exists(LoginItem::autostartFile()));

    // Once applied, the default is never applied again.
    preferences.set(LoginItem::defaultAppliedKey, true);
    log.info.clear();
    EXPECT_EQ(LoginItem::applyDefaultIfNeeded(preferences), std::nullopt);
    EXPECT_TRUE(log.info.empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
