#include "Platform/RunningApplications.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// A child that sleeps until it is told to end, reaped by the object.
struct Sleeper {
    pid_t pid = -1;
    explicit Sleeper(const fs::path& program) {
        std::string path = program.string(), seconds = "60";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    // How it ended: the signal that ended it, or 0 while it still runs.
    int endedBy() {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return 0;
        pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    ~Sleeper() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The predecessor's program is only ever recognised by its exact file; a program of the same name
// started from elsewhere, and an entry that starts a shell, name nothing.
TEST(RunningApplications, OnlyTheExactProgramOfAnEntryIsFoundAndAskedToQuit) {
    test::TempDir dir;
    test::ScopedEnv home("XDG_DATA_HOME", (dir / "data").string());
    test::ScopedEnv dirs("XDG_DATA_DIRS", (dir / "none").string());
    fs::create_directories(dir / "data" / "applications");
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "decoy");
    fs::copy_file("/bin/sleep", dir / "real" / "tebrin-clip");
    fs::copy_file("/bin/sleep", dir / "decoy" / "tebrin-clip");
    test::writeFile(dir / "data" / "applications" / "com.tebrin.app.desktop",
                    "[Desktop Entry]\nType=Application\nName=Tebrin\nExec=\"" + (dir / "real" / "tebrin-clip").string() +
                        "\" --hidden\n");
    test::writeFile(dir / "data" / "applications" / "com.tamo.sorven-clip.desktop",
                    "[Desktop Entry]\nType=Application\nName=Sorven\nExec=sh -c 'exec sorven'\n");

    Sleeper real(dir / "real" / "tebrin-clip"), decoy(dir / "decoy" / "tebrin-clip"), shell("/bin/sleep");
    ASSERT_GT(real.pid, 0);
    ASSERT_GT(decoy.pid, 0);
    // /proc names the executable once the child has exec'd.
    std::vector<RunningApplication> found;
    for (int attempt = 0; attempt < 200 && found.empty(); ++attempt) {
        found = RunningApplications::withDesktopIds({"COM.TEBRIN.APP", "com.tamo.sorven-clip"});
        if (found.empty()) ::usleep(10000);
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, real.pid);
    EXPECT_EQ(found[0].bundleIdentifier, "com.tebrin.app");
    EXPECT_EQ(found[0].localizedName, "Tebrin");
    EXPECT_EQ(fs::path(found[0].executable), fs::canonical(dir / "real" / "tebrin-clip"));

    // A record that names another process than the one running that program is refused.
    RunningApplication forged = found[0];
    forged.pid = decoy.pid;
    EXPECT_FALSE(RunningApplications::terminate(forged));
    forged.pid = ::getppid();
    EXPECT_FALSE(RunningApplications::terminate(forged));
    EXPECT_EQ(decoy.endedBy(), 0);

    EXPECT_TRUE(RunningApplications::terminate(found[0]));
    int signal = 0;
    for (int attempt = 0; attempt < 500 && signal == 0; ++attempt) {
        signal = real.endedBy();
        if (signal == 0) ::usleep(10000);
    }
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_EQ(decoy.endedBy(), 0);
    EXPECT_EQ(shell.endedBy(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
