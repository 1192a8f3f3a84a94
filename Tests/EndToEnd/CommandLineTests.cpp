#include "EndToEnd/VarnoliProcess.h"
#include "TebrinAPI/Control/LaunchArguments.h"
#include "TebrinAPI/Foundations/SocketProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::VarnoliHome;
using testing::HasSubstr;
using testing::StartsWith;

TEST(CommandLine, HelpAndVersion) {
    VarnoliHome home;
    for (const char* word : {"-h", "--help"}) {
        auto result = home.run({word});
        EXPECT_EQ(result.exitCode, 0) << word;
        EXPECT_EQ(result.out, LaunchArguments::usage() + "\n") << word;
    }
    auto version = home.run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, StartsWith("varnoli "));
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
    EXPECT_NE(version.out, "varnoli dev\n");  // the build gives its version
}

// Nothing in the test's folder but the runtime folder the test made itself, and that empty.
bool untouched(const VarnoliHome& home) {
    for (const auto& entry : std::filesystem::directory_iterator(home.dir.path()))
        if (entry.path() != home.runtime || !std::filesystem::is_empty(entry.path())) return false;
    return true;
}

// Commands that only print leave a fresh user's folders as they were: no data folder, no settings,
// no prompt files, no log.
TEST(CommandLine, CommandsThatOnlyPrintTouchNothing) {
    VarnoliHome home;
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"-h"}, {"--version"}, {"bogus"}, {"languages"},
    };
    for (const auto& words : cases) {
        auto result = home.run(words);
        EXPECT_NE(result.out + result.err, "") << words[0];
        EXPECT_TRUE(untouched(home)) << words[0] << " left something behind";
    }
}

TEST(CommandLine, TheVersionIsTheProjects) {
    VarnoliHome home;
    std::string expected = std::string("varnoli ") + VARNOLI_PROJECT_VERSION;
    if (!std::string(VARNOLI_PROJECT_BUILD_NUMBER).empty()) expected += " (" VARNOLI_PROJECT_BUILD_NUMBER ")";
    EXPECT_EQ(home.run({"--version"}).out, expected + "\n");
}

// Words that name no command are named, with the whole usage; a known command's words say what
// is missing or wrong, then that command's usage, on standard error alone.
TEST(CommandLine, BadWordsExitTwoWithTheUsage) {
    VarnoliHome home;
    const struct {
        std::vector<std::string> words;
        std::string said;
    } cases[] = {
        {{"bogus", "words"}, "varnoli: unknown argument: bogus words\n" + LaunchArguments::usage() + "\n"},
        {{"Show"}, "varnoli: unknown argument: Show\n" + LaunchArguments::usage() + "\n"},
        {{"-NSFoo"}, "varnoli: unknown argument: -NSFoo\n" + LaunchArguments::usage() + "\n"},
        {{"dictate-file"}, "varnoli: dictate-file needs the WAV file to recognise\n"
                           "usage: varnoli dictate-file <path> [--mode fast|format|translate]\n"},
        {{"dictate-file", "a.wav", "--mode", "weird"},
         "varnoli: dictate-file: unknown mode: weird (fast, format or translate)\n"
         "usage: varnoli dictate-file <path> [--mode fast|format|translate]\n"},
        {{"pins", "export"}, "varnoli: pins export needs the file to write\n"
                             "usage: varnoli pins export <file> [--include-secrets]\n"
                             "usage: varnoli pins import <file> [--yes]\n"},
        {{"show", "now"}, "varnoli: show takes nothing after it: now\nusage: varnoli show\n"},
        {{"--version", "x"}, "varnoli: --version takes nothing after it: x\nusage: varnoli --version\n"},
        {{"hud-demo", "0"}, "varnoli: hud-demo takes one number of seconds, more than 0 and at most 600: 0\n"
                            "usage: varnoli hud-demo [seconds]\n"},
    };
    for (const auto& c : cases) {
        auto result = home.run(c.words);
        EXPECT_EQ(result.exitCode, 2) << c.said;
        EXPECT_EQ(result.err, c.said);
        EXPECT_EQ(result.out, "");
    }
}

TEST(CommandLine, AWordWithoutARunningInstanceFails) {
    VarnoliHome home;
    for (const char* word : {"show", "search", "settings"}) {
        auto result = home.run({word});
        EXPECT_EQ(result.exitCode, 1) << word;
        EXPECT_THAT(result.err, HasSubstr("varnoli: no running varnoli daemon found (socket: " + home.socketPath + ")\n"));
    }
}

// Something accepts on the socket but never takes the word (a hung or foreign listener): the
// command does not claim success.
TEST(CommandLine, AWordTheInstanceDoesNotTakeFails) {
    VarnoliHome home;
    std::filesystem::create_directories(home.home);
    auto address = makeSockaddrUn(home.socketPath);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    std::thread reader([listener] {
        int connection = ::accept(listener, nullptr, nullptr);
        char buffer[64];
        (void)!::recv(connection, buffer, sizeof buffer, 0);
        ::close(connection);
    });
    auto result = home.run({"show"});
    reader.join();
    ::close(listener);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("varnoli: the running varnoli did not answer (socket: " + home.socketPath + ")\n"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
