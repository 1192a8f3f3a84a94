// The settings window's update status in the running program, driven over the accessibility bus:
// "Check Now" asks the update feed (a loopback HTTPS server of the test's own) and the caption then
// shows the time of that check, read from update-state.json.
#include "AppUpdateKit/UpdateState.h"
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/UpdateFixtures.h"
#include "EndToEnd/VarnoliProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

class UpdateStatusOnTheBus : public test::AccessibilityBusDesktop {};

TEST_F(UpdateStatusOnTheBus, CheckNowShowsTheTimeOfTheCheckItMade) {
    test::VarnoliHome home;
    update_test::FeedServer server(home.dir.path());
    const nlohmann::json manifest = {{"schema", 1},
                                     {"shortVersion", "9.0.0"},
                                     {"buildNumber", 900},
                                     {"minimumSystemVersion", "1"},
                                     {"dmgURL", server.url("update.squashfs")},
                                     {"dmgSHA256", std::string(64, 'a')},
                                     {"dmgSize", 1}};
    test::writeFile(server.folder / "update-manifest.json", manifest.dump());
    update_test::put(home.dir / "config/varnoli/jp.varnoli.app.json",
                     nlohmann::json{{"updateFeedURL", server.url("update-manifest.json")}}.dump());
    const std::filesystem::path user = home.dir / "user";
    std::filesystem::create_directories(user);
    test::BackgroundVarnoli varnoli(home, {},
                                    {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                     {"HOME", user.string()},
                                     {"CURL_CA_BUNDLE", std::getenv("CURL_CA_BUNDLE")}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    auto driven = test::driveSettingsWindow({
                                    "select:General", "wait-label:Never checked", "press:Check Now",
                                    "wait-label:Last checked: "});
    EXPECT_EQ(driven.exitCode, 0) << driven.err << test::readFile(home.logFile);
    EXPECT_GT(UpdateState::load(home.home / UpdateState::fileName).lastCheckMs, 0);
    EXPECT_NE(server.requests().find("/update-manifest.json"), std::string::npos);
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

// A check that cannot reach the server says so where the user looks: in its window, naming the
// network, and on the status line, which no longer says "Never checked".
TEST_F(UpdateStatusOnTheBus, ACheckThatCannotReachTheServerSaysSoAndTheStatusLineKeepsIt) {
    test::VarnoliHome home;
    // A loopback port that nobody listens on: the connection is refused at once.
    update_test::put(home.dir / "config/varnoli/jp.varnoli.app.json",
                     nlohmann::json{{"updateFeedURL", "https://127.0.0.1:1/update-manifest.json"}}.dump());
    const std::filesystem::path user = home.dir / "user";
    std::filesystem::create_directories(user);
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"HOME", user.string()}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    auto driven = test::driveSettingsWindow({"select:General", "wait-label:Never checked", "press:Check Now",
                                             "wait-label:Could not check for updates. The update server could not be reached",
                                             "wait-label:Last check failed: "});
    EXPECT_EQ(driven.exitCode, 0) << driven.err << test::readFile(home.logFile);
    const UpdateState state = UpdateState::load(home.home / UpdateState::fileName);
    EXPECT_EQ(state.lastCheckMs, 0);  // the next cycle is due again
    EXPECT_GT(state.lastFailedCheckMs, 0);
    EXPECT_EQ(state.lastFailure, "network");
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
