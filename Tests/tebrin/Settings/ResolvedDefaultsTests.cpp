#include "tebrin/Settings/Config.h"

#include "AppInfra/Shell/LoginItem.h"
#include "Platform/PreferencesStore.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using json = nlohmann::json;
using test::ScopedEnv;
using test::TempDir;

// Run as a child with VARNOLI_TEST_CHILD=resolved-defaults, this program writes "sharedKey" into
// the domain it chose and reports the domain and whether it runs from an installed prefix in the
// file VARNOLI_TEST_OUT.
[[maybe_unused]] const bool child = test::registerChildRole("resolved-defaults", [] {
    const auto& pair = Config::resolvedDefaults();
    pair.store->set("sharedKey", "written by the installed program");
    bool written = pair.store->synchronize();
    test::writeFile(std::getenv("VARNOLI_TEST_OUT"),
                    pair.domain + "\n" + (LoginItem::isRunningFromAppBundle() ? "installed" : "not installed"));
    return written ? 0 : 1;
});

TEST(ResolvedDefaults, BlankSuiteMeansTheApplicationDomainChosenOnce) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv suite("TEBRIN_DEFAULTS_SUITE", " \t\n ");
    const auto& pair = Config::resolvedDefaults();
    EXPECT_EQ(pair.domain, "jp.varnoli.app");
    ASSERT_NE(pair.store, nullptr);
    EXPECT_EQ(pair.store->domain(), "jp.varnoli.app");

    ScopedEnv later("TEBRIN_DEFAULTS_SUITE", "another-suite");  // the choice is made once per process
    EXPECT_EQ(&Config::resolvedDefaults(), &pair);
    EXPECT_EQ(Config::resolvedDefaults().domain, "jp.varnoli.app");
}

TEST(ResolvedDefaults, NamedSuiteIsTrimmedAndUsed) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv suite("TEBRIN_DEFAULTS_SUITE", "  test-suite\n");
    const auto& pair = Config::resolvedDefaults();
    EXPECT_EQ(pair.domain, "test-suite");
    pair.store->set("k", 1);
    ASSERT_TRUE(pair.store->synchronize());
    EXPECT_TRUE(fs::exists(dir / "config/varnoli/test-suite.json"));
    EXPECT_FALSE(fs::exists(dir / "config/varnoli/jp.varnoli.app.json"));
}

// A test program running several tests in one process starts each with the settings afresh: the
// domain is chosen again from the environment and read anew, and a store handed out earlier stays
// usable by whoever still holds it.
TEST(ResolvedDefaults, AForgottenDomainIsChosenAndReadAgain) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv suite("TEBRIN_DEFAULTS_SUITE", "first-suite");
    const ResolvedDefaults& first = Config::resolvedDefaults();
    EXPECT_EQ(first.domain, "first-suite");
    EXPECT_FALSE(Config::current().apiEnabled);

    fs::create_directories(dir / "config/varnoli");
    test::writeFile(dir / "config/varnoli/second-suite.json", R"({"apiEnabled": true})");
    ScopedEnv later("TEBRIN_DEFAULTS_SUITE", "second-suite");
    EXPECT_FALSE(Config::current().apiEnabled);  // the snapshot of the first
    Config::forgetDomain();
    EXPECT_EQ(Config::resolvedDefaults().domain, "second-suite");
    EXPECT_TRUE(Config::current().apiEnabled);
    first.store->set("k", 1);
    EXPECT_TRUE(first.store->synchronize());
    EXPECT_TRUE(fs::exists(dir / "config/varnoli/first-suite.json"));
}

TEST(ResolvedDefaultsDeathTest, UnusableSuiteStopsWithoutTouchingTheRealSettings) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    for (const std::string name : {"jp.varnoli.app", " jp.varnoli.app ", "../escape", "a/b"}) {
        SCOPED_TRACE(name);
        ScopedEnv suite("TEBRIN_DEFAULTS_SUITE", name);
        std::string shown = name.find("jp.") != std::string::npos ? "jp.varnoli.app" : name;
        EXPECT_EXIT(Config::resolvedDefaults(), testing::ExitedWithCode(1),
                    "TEBRIN_DEFAULTS_SUITE=\"" + shown +
                        "\" is not a usable preferences suite name; refusing to fall back to the real settings domain");
    }
    EXPECT_FALSE(fs::exists(dir / "config"));
}

// Started from an installed prefix and started from the build tree, the program reads and writes
// the same settings.
TEST(ResolvedDefaults, InstalledAndUninstalledProgramShareTheApplicationDomain) {
    TempDir dir;
    fs::create_directories(dir / "prefix/bin");
    fs::create_directories(dir / "prefix/share/varnoli/Resources");
    fs::copy_file(test::binDir() / "tebrin_tests", dir / "prefix/bin/varnoli");
    auto run = test::runProgram({(dir / "prefix/bin/varnoli").string()},
                                {{"VARNOLI_TEST_CHILD", "resolved-defaults"},
                                 {"VARNOLI_TEST_OUT", (dir / "out").string()},
                                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                                 {"TEBRIN_DEFAULTS_SUITE", ""}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(test::readFile(dir / "out"), "jp.varnoli.app\ninstalled");

    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv suite("TEBRIN_DEFAULTS_SUITE", std::nullopt);
    ASSERT_FALSE(LoginItem::isRunningFromAppBundle());
    EXPECT_EQ(Config::resolvedDefaults().domain, "jp.varnoli.app");
    EXPECT_EQ(Config::resolvedDefaults().store->value("sharedKey"), "written by the installed program");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
