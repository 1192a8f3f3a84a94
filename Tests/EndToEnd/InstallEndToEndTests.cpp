#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::runProgram;
using test::VarnoliHome;
namespace fs = std::filesystem;

// What `make install` and `make uninstall` run, with the build of these tests.
fs::path script(const std::string& name) { return fs::path(VARNOLI_ENDTOEND_FIXTURES) / "../../../scripts" / name; }

test::ProgramResult install(const fs::path& prefix) {
    return runProgram({script("install-program").string(), VARNOLI_BINARY_DIR, prefix.string()});
}
test::ProgramResult uninstall(const fs::path& prefix, const VarnoliHome& home) {
    return runProgram({script("uninstall-program").string(), prefix.string()}, home.environment());
}

// `make install` on a finished build installs it as it stands: no package check (apt) and no
// configure step, only the build of what is out of date; a build folder never configured is
// configured first. Asked of make as a dry run, so nothing is built or installed here.
TEST(Install, MakeInstallConfiguresOnlyABuildFolderThatWasNeverConfigured) {
    test::TempDir unconfigured;
    const fs::path source = fs::path(VARNOLI_ENDTOEND_FIXTURES) / "../../..";
    struct Case {
        fs::path build;
        bool configures;
    };
    for (const Case& c : {Case{VARNOLI_BINARY_DIR, false}, Case{unconfigured.path(), true}}) {
        SCOPED_TRACE(c.build.string());
        auto planned = runProgram({*test::programPath("make"), "-n", "-C", source.string(), "install", "BUILD=" + c.build.string(),
                                   "PREFIX=" + (unconfigured.path() / "prefix").string()});
        ASSERT_EQ(planned.exitCode, 0) << planned.err;
        EXPECT_EQ(planned.out.find("scripts/install-deps") != std::string::npos, c.configures) << planned.out;
        EXPECT_EQ(planned.out.find("cmake -S") != std::string::npos, c.configures) << planned.out;
        EXPECT_THAT(planned.out, testing::HasSubstr("--target varnoli whisper_cpp llama_cpp"));
        EXPECT_THAT(planned.out, testing::HasSubstr("scripts/install-program " + c.build.string()));
    }
    EXPECT_FALSE(fs::exists(unconfigured.path() / "prefix"));
}

// A prefix shared with other programs, as ~/.local is: installed, the command answers from its bin/
// with nothing else on the library path, the whole program and the bundled whisper-cli from
// lib/varnoli/, and the desktop finds the menu entry and the icon; uninstalled, only this program's
// files are gone.
TEST(Install, TheProgramRunsFromThePrefixAndLeavesItAsItWas) {
    VarnoliHome home;
    const fs::path prefix = home.dir / "a prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "applications");
    test::writeFile(prefix / "bin" / "another-program", "#!/bin/sh\n");
    test::writeFile(prefix / "share" / "applications" / "another.desktop", "[Desktop Entry]\n");

    auto installed = install(prefix);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    auto version = runProgram({(prefix / "bin" / "varnoli").string(), "--version"}, {{"LD_LIBRARY_PATH", ""}});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "varnoli " VARNOLI_PROJECT_VERSION "\n");
    auto app = runProgram({(prefix / "lib" / "varnoli" / "varnoli-app").string(), "--version"}, {{"LD_LIBRARY_PATH", ""}});
    EXPECT_EQ(app.exitCode, 0) << app.err;
    EXPECT_EQ(app.out, version.out);
    auto whisper = runProgram({(prefix / "lib" / "varnoli" / "whisper-cli").string(), "--help"}, {{"LD_LIBRARY_PATH", ""}});
    EXPECT_EQ(whisper.exitCode, 0) << whisper.err;
    EXPECT_THAT(whisper.out + whisper.err, testing::HasSubstr("usage:"));

    const fs::path entry = prefix / "share" / "applications" / "varnoli.desktop";
    const std::string text = test::readFile(entry);
    EXPECT_THAT(text, testing::HasSubstr("\nExec=\"" + (prefix / "bin" / "varnoli").string() + "\"\n"));
    EXPECT_THAT(text, testing::HasSubstr("\nIcon=varnoli\n"));
    EXPECT_EQ(test::modeOf(entry), 0644u);
    if (test::programInstalled("desktop-file-validate")) {
        auto valid = runProgram({*test::programPath("desktop-file-validate"), entry.string()});
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
        EXPECT_EQ(valid.out, "");
    }
    const fs::path icon = prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "varnoli.svg";
    EXPECT_THAT(test::readFile(icon), testing::HasSubstr("<svg"));

    // Started bare from the prefix, it runs from there and opens the setup assistant; start at login
    // waits for the assistant's finish page, so nothing is registered yet.
    const fs::path autostart = home.dir / "config" / "autostart" / "varnoli.desktop";
    {
        test::BackgroundVarnoli instance(home, {}, {{"QT_QPA_PLATFORM", "offscreen"}}, (prefix / "bin" / "varnoli").string());
        ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
        EXPECT_TRUE(home.waitForLog("opening the setup assistant")) << test::readFile(home.logFile);
        EXPECT_FALSE(fs::exists(autostart));
        EXPECT_EQ(instance.stop(), 0);
    }

    auto removed = uninstall(prefix, home);
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    for (const char* gone : {"bin/varnoli", "lib/varnoli", "share/varnoli", "share/applications/varnoli.desktop",
                             "share/icons/hicolor/scalable/apps/varnoli.svg"})
        EXPECT_FALSE(fs::exists(prefix / gone)) << gone;
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_TRUE(fs::exists(prefix / "bin" / "another-program"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "applications" / "another.desktop"));
}

// An autostart entry of a copy installed elsewhere stays when this prefix is uninstalled; a
// prefix that is not there is an error, and nothing is removed.
TEST(Install, UninstallTouchesOnlyItsOwnPrefix) {
    VarnoliHome home;
    const fs::path autostart = home.dir / "config" / "autostart" / "varnoli.desktop";
    fs::create_directories(autostart.parent_path());
    test::writeFile(autostart, "[Desktop Entry]\nExec=\"/opt/elsewhere/bin/varnoli\"\n");
    const fs::path prefix = home.dir / "prefix";
    fs::create_directories(prefix);
    EXPECT_EQ(uninstall(prefix, home).exitCode, 0);
    EXPECT_TRUE(fs::exists(autostart));
    EXPECT_EQ(uninstall(home.dir / "missing", home).exitCode, 1);
    EXPECT_EQ(runProgram({script("uninstall-program").string(), ""}).exitCode, 2);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
