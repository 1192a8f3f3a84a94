// The running program's warning about an earlier clipboard application of the same maker: found
// by its exact program among the user's processes, named in an alert a second after start, and
// asked to quit when the user accepts.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

TEST(ConflictEndToEnd, ARunningPredecessorIsNamedAndQuitsWhenTheUserAccepts) {
    if (!Xvfb::installed() || !programInstalled("xdotool") || !programInstalled("openbox"))
        GTEST_SKIP() << "Xvfb, xdotool or openbox is not installed";
    Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    BackgroundProgram windowManager({*programPath("openbox")});
    ASSERT_TRUE(waitForWindowManager(x.display())) << "openbox does not manage the screen";
    VarnoliHome varnoli;
    // The earlier application, installed in the user's applications folder, and running.
    fs::create_directories(varnoli.dir / "data" / "applications");
    fs::create_directories(varnoli.dir / "opt");
    const fs::path program = varnoli.dir / "opt" / "tebrin";
    fs::copy_file("/bin/sleep", program);
    writeFile(varnoli.dir / "data" / "applications" / "com.tebrin.app.desktop",
              "[Desktop Entry]\nType=Application\nName=Tebrin\nExec=" + program.string() + "\n");
    std::string path = program.string(), seconds = "120";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    pid_t predecessor = -1;
    ASSERT_EQ(posix_spawn(&predecessor, path.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::string who = "com.tebrin.app [" + std::to_string(predecessor) + "]";

    BackgroundVarnoli instance(varnoli, {}, {{"DISPLAY", x.display()}});
    ASSERT_TRUE(varnoli.waitForLog("conflict: " + who + " is running and may answer the history shortcut too"))
        << readFile(varnoli.logFile) << instance.standardError();
    // The alert is in front with "Quit Tebrin" as its default button.
    bool answered = VarnoliHome::waitFor([&] {
        runProgram({*programPath("xdotool"), "key", "Return"}, {{"DISPLAY", x.display()}});
        return readFile(varnoli.logFile).find("conflict: asked " + who + " to quit (true)") != std::string::npos;
    });
    EXPECT_TRUE(answered) << readFile(varnoli.logFile);
    int status = 0;
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return ::waitpid(predecessor, &status, WNOHANG) == predecessor; }));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    if (!answered) {
        ::kill(predecessor, SIGKILL);
        ::waitpid(predecessor, nullptr, 0);
    }
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
