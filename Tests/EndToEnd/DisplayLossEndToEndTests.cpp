// The X server goes away under a running instance (a logout, a display server that crashed): the
// instance runs its quit steps and ends with a clear line, never by a signal; ten rounds with the
// settings window open, ten with a recording running (whose muted output is put back).
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/Xvfb.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

enum class Scene { settingsOpen, recording };

// One round: a fresh server and instance, the scene set up, the server killed.
void loseTheDisplay(Scene scene, const PrivateSoundServer& sound) {
    auto x = std::make_unique<Xvfb>();
    ASSERT_TRUE(x->running()) << x->error();
    VarnoliHome home;
    fs::create_directories(home.dir / "config" / "varnoli");
    writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
              nlohmann::json{{"control_server", true}, {"sounds", false}, {"mute_output_while_listening", true}}.dump());
    auto env = sound.environment();
    env["DISPLAY"] = x->display();
    env["TEBRIN_DEBUG"] = "1";
    BackgroundVarnoli instance(home, {}, env);
    ASSERT_TRUE(home.waitForLog("key monitor: event tap installed")) << instance.standardError() << readFile(home.logFile);
    if (scene == Scene::settingsOpen) {
        ASSERT_EQ(home.run({"settings"}, env).exitCode, 0);
        ASSERT_TRUE(home.waitForLog("settings: shown")) << readFile(home.logFile);
    } else {
        auto answer = runProgram({"/usr/bin/curl", "-s", "-X", "POST", "--unix-socket", (home.home / "api.sock").string(),
                                  "-H", "Content-Type: application/json", "--data-raw", R"({"mode":"fast"})",
                                  "http://localhost/v1/dictation/record"});
        ASSERT_NE(answer.out.find("\"recording\""), std::string::npos) << answer.out << readFile(home.logFile);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return sound.sinkMuted(); })) << readFile(home.logFile);
    }

    x.reset();  // the server ends
    const std::optional<int> exit = instance.waitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(exit) << "still running after the display server went away\n" << readFile(home.logFile);
    EXPECT_EQ(*exit, 1) << instance.standardError();
    const std::string log = readFile(home.logFile);
    EXPECT_NE(log.find("[WARN] quit: the display server went away"), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] quit: done after the display server went away"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(home.home / "varnoli.sock"));
    EXPECT_FALSE(fs::exists(home.home / "api.sock"));
    if (scene == Scene::recording) {
        EXPECT_FALSE(sound.sinkMuted()) << "the output stays muted";
    }
}

TEST(DisplayLossEndToEnd, TheInstanceQuitsCleanlyEachTimeTheXServerGoesAway) {
    if (!Xvfb::installed() || !PrivateSoundServer::installed() || !programInstalled("curl"))
        GTEST_SKIP() << "Xvfb, pulseaudio or curl is not installed";
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "the private pulseaudio did not start";
    for (Scene scene : {Scene::settingsOpen, Scene::recording}) {
        for (int round = 1; round <= 10; ++round) {
            SCOPED_TRACE((scene == Scene::settingsOpen ? "settings open, round " : "recording, round ") +
                         std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(loseTheDisplay(scene, sound));
        }
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
