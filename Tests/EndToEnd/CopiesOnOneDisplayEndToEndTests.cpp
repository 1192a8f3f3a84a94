// Copies of the program share a keyboard only on one display server. A copy left on a server that
// ended (stopped here, as one still running its quit steps is) keeps nothing from a copy on a new
// server of the same name; a second copy on the same server leaves the keys to the first.
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

constexpr const char* tapInstalled = "key monitor: event tap installed";
constexpr const char* anotherCopy = "another copy of this app is already running (pid ";

// A copy stopped for the test's length, let go before it is ended.
struct Stopped {
    pid_t pid;
    ~Stopped() { ::kill(pid, SIGCONT); }
};

// A server on a display number of this test's own: far above the lowest free one, which every
// other server started for a test takes, so that none takes it while this test's server is down.
std::unique_ptr<Xvfb> serverOfItsOwn() {
    const int first = 3000 + int(::getpid() % 1000) * 10;
    for (int number = first; number < first + 10; ++number) {
        const std::string name = std::to_string(number);
        if (std::filesystem::exists("/tmp/.X" + name + "-lock") || std::filesystem::exists("/tmp/.X11-unix/X" + name))
            continue;
        if (auto server = std::make_unique<Xvfb>(number); server->running()) return server;
    }
    return nullptr;
}

TEST(CopiesOnOneDisplay, OnlyACopyOnTheSameServerKeepsTheKeyboard) {
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    auto ended = serverOfItsOwn();
    ASSERT_TRUE(ended) << "no display number free from 3000 on";
    const std::string display = ended->display();
    const std::map<std::string, std::string> env{{"DISPLAY", display}, {"TEBRIN_DEBUG", "1"}};

    VarnoliHome leftHome;
    BackgroundVarnoli left(leftHome, {}, env);
    ASSERT_TRUE(leftHome.waitForLog(tapInstalled)) << left.standardError() << readFile(leftHome.logFile);
    ASSERT_EQ(::kill(left.pid(), SIGSTOP), 0);
    Stopped stopped{left.pid()};
    ended.reset();
    Xvfb server(std::stoi(display.substr(1)));
    ASSERT_TRUE(server.running()) << display << ": " << server.error();

    VarnoliHome home;
    BackgroundVarnoli instance(home, {}, env);
    ASSERT_TRUE(home.waitForLog(tapInstalled)) << instance.standardError() << readFile(home.logFile);
    EXPECT_EQ(readFile(home.logFile).find(anotherCopy), std::string::npos) << readFile(home.logFile);

    VarnoliHome secondHome;
    BackgroundVarnoli second(secondHome, {}, env);
    ASSERT_TRUE(secondHome.waitForLog(anotherCopy + std::to_string(instance.pid()) + " at "))
        << second.standardError() << readFile(secondHome.logFile);
    ASSERT_TRUE(secondHome.waitForLog("launch: step 11 warm-ups")) << readFile(secondHome.logFile);
    const std::string log = readFile(secondHome.logFile);
    EXPECT_EQ(log.find("pid " + std::to_string(left.pid()) + " at "), std::string::npos) << log;
    EXPECT_EQ(log.find(tapInstalled), std::string::npos) << log;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
