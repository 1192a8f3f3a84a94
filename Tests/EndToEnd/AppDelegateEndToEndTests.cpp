#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using test::BackgroundVarnoli;
using test::VarnoliHome;
using testing::HasSubstr;
namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) all.push_back(line);
    return all;
}

// The log's lines that begin, after the level, with `prefix`, without the time and the level.
std::vector<std::string> logLines(const VarnoliHome& home, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines(test::readFile(home.logFile))) {
        auto at = line.find("] " + prefix);
        if (at != std::string::npos) found.push_back(line.substr(at + 2 + prefix.size()));
    }
    return found;
}

std::vector<std::string> fixture(const std::string& name) {
    return lines(test::readFile(fs::path(VARNOLI_ENDTOEND_FIXTURES) / name));
}

// The names of the process's threads.
std::string threadNames(pid_t pid) {
    std::string names;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        names += test::readFile(task.path() / "comm");
    return names;
}

TEST(AppDelegateEndToEnd, StartsAndQuitsInTheirOrderWithTheWatchdogAndThisMachineRecorded) {
    VarnoliHome home;
    BackgroundVarnoli instance(home, {}, {{"TEBRIN_DEBUG", "1"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << instance.standardError();
    EXPECT_TRUE(home.waitForLog("launch: step 20 "));
    EXPECT_EQ(logLines(home, "launch: "), fixture("launch-steps.txt"));

    EXPECT_THAT(threadNames(instance.pid()), HasSubstr("p.main-watchdog\n"));
    std::string owner = test::readFile(home.home / "machine-id");
    owner.erase(owner.find_last_not_of("\n") + 1);
    ASSERT_FALSE(owner.empty());
    EXPECT_THAT(test::readFile(home.home / "peers.json"), HasSubstr("\"self\": \"" + owner + "\""));

    EXPECT_EQ(instance.stop(SIGTERM), 0);
    EXPECT_EQ(logLines(home, "quit: step "), [] {
        std::vector<std::string> steps;
        for (const auto& line : fixture("quit-steps.txt")) steps.push_back(line.substr(5));
        return steps;
    }());
    // Both sockets are gone: the control socket first of all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.socketPath)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.home / "api.sock")));
}

// Another process (here the test, as a user editing the file would) switches the API off and on
// while the instance runs: the next request follows each change.
TEST(AppDelegateEndToEnd, TheAPIFollowsApiEnabledInTheSettingsFileWithoutARestart) {
    VarnoliHome home;
    fs::path settings = home.dir / "config" / "varnoli" / "jp.varnoli.app.json";
    fs::create_directories(settings.parent_path());
    test::writeFile(settings, R"({"apiEnabled": true})");
    BackgroundVarnoli instance(home);
    const std::string apiSocket = (home.home / "api.sock").string();
    ASSERT_TRUE(test::waitUntilServing(apiSocket)) << instance.standardError();
    auto get = [&] {
        return test::runProgram({"/usr/bin/curl", "-s", "-w", " %{http_code}", "--unix-socket", apiSocket,
                                 "http://localhost/v1/history"})
            .out;
    };
    EXPECT_THAT(get(), HasSubstr(" 200"));
    // The dictation routes have their own switch, off unless the settings turn it on.
    EXPECT_EQ(test::runProgram({"/usr/bin/curl", "-s", "-w", " %{http_code}", "--unix-socket", apiSocket,
                                "http://localhost/v1/dictation/state"})
                  .out,
              R"j({"error":{"code":"control_disabled","message":"the dictation control routes are switched off )j"
              R"j((control_server in )j" + settings.string() + R"j()"}} 403)j");
    test::writeFile(settings, R"({"apiEnabled": false})");
    std::string refused = get();
    EXPECT_THAT(refused, HasSubstr("api_disabled"));
    EXPECT_THAT(refused, HasSubstr(" 403"));
    test::writeFile(settings, R"({"apiEnabled": true})");
    EXPECT_THAT(get(), HasSubstr(" 200"));
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
