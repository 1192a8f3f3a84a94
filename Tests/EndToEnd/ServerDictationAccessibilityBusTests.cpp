// A dictation of the running program through the dictation service of the tests: the account is
// signed in from the settings pane over the accessibility bus (the browser of the test follows the
// redirects, the session lands in a gnome-keyring of the test), the microphone of a private
// pulseaudio speaks a sentence made by espeak-ng, and the service, which judges every proof, the
// Idempotency-Key and the body (the recording's SHA-256 and its soxi length), answers 503: the
// dictation is kept on disk to be sent again and is still there after a restart.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/BrindlexTestService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

bool secretServiceOnTheBus() {
    auto answer = test::runProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:org.freedesktop.secrets"});
    return answer.out.find("boolean true") != std::string::npos;
}

class ServerDictationOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"gnome-keyring-daemon", "curl", "espeak-ng", "soxi", "jq"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio or pactl is not installed";
        ASSERT_FALSE(secretServiceOnTheBus()) << "a Secret Service already runs on this bus";
        fs::create_directories(keyringHome.path());
        keyring_ = std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{"/usr/bin/env", "HOME=" + keyringHome.path().string(),
                                     "XDG_DATA_HOME=" + keyringHome.path().string(), "gnome-keyring-daemon", "--foreground",
                                     "--unlock", "--components=secrets"},
            "test");
        ASSERT_TRUE(test::VarnoliHome::waitFor(secretServiceOnTheBus));
        sound_ = std::make_unique<test::PrivateSoundServer>();
        ASSERT_TRUE(sound_->ready());
        speech_ = test::spokenSentence(home.dir.path());
        ASSERT_FALSE(speech_.empty()) << "espeak-ng made no speech";
        fs::create_directories(home.dir / "config" / "varnoli");
        // Three seconds of quiet end the recording (the dictation pane's setting; the default ten
        // would only lengthen the wait): still well past the pauses between the sentence's words.
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        R"({"brindlex_origin": ")" + service.origin +
                            R"(", "control_server": true, "spoken_language": "en", "server_formatting": false,)"
                            R"( "auto_stop_silence_seconds": 3})");
        fs::create_directories(home.dir / "user");
    }
    void TearDown() override {
        sound_.reset();
        keyring_.reset();
        test::AccessibilityBusDesktop::TearDown();
    }
    std::unique_ptr<test::BackgroundVarnoli> start() {
        std::map<std::string, std::string> environment{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                                       {"TEBRIN_IGNORE_KEYCHAIN", "0"},
                                                       {"HOME", (home.dir / "user").string()},
                                                       {"PATH", service.pathWithBrowser()}};
        for (const auto& [name, value] : sound_->environment()) environment[name] = value;
        auto varnoli = std::make_unique<test::BackgroundVarnoli>(home, std::vector<std::string>{}, environment);
        EXPECT_TRUE(test::waitUntilLaunched(home)) << varnoli->standardError();
        EXPECT_TRUE(test::waitUntilServing((home.home / "api.sock").string())) << varnoli->standardError();
        return varnoli;
    }
    std::string api(const std::string& method, const std::string& route, const std::string& body = "") const {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-w", " %{http_code}", "-X", method, "--unix-socket",
                                       (home.home / "api.sock").string()};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    }
    std::string log() const { return test::readFile(home.logFile); }

    test::BrindlexTestService service;
    test::TempDir keyringHome;
    test::VarnoliHome home;
    std::unique_ptr<test::BackgroundProgram> keyring_;
    std::unique_ptr<test::PrivateSoundServer> sound_;
    std::vector<int16_t> speech_;
};

TEST_F(ServerDictationOnTheBus, AnUnreachableServiceKeepsTheDictationOnDiskThroughARestart) {
    fs::path folder;
    {
        auto varnoli = start();
        ASSERT_EQ(home.run({"settings"}).exitCode, 0);
        auto signedIn = test::driveSettingsWindow({
                                          "select:Varnoli account", "wait-label:Not signed in", "press:Sign In",
                                          "wait-label:Signed in as Aiko Tanaka (Kumo & Co)"});
        ASSERT_EQ(signedIn.exitCode, 0) << signedIn.err << log();

        service.setMode({{"dictation", {{{"status", 503}}}}});
        EXPECT_EQ(api("POST", "/v1/dictation/record", R"({"mode":"fast"})"), R"({"mode":"fast","ok":true,"state":"recording"} 200)");
        {
            // The sentence, then the room's quiet: the silence after speech ends the recording.
            test::Microphone microphone(sound_->fifo(), speech_);
            ASSERT_TRUE(home.waitForLog("recording stopped (")) << log();
        }
        ASSERT_TRUE(home.waitForLog(" — kept to send again (")) << log();
        ASSERT_EQ(service.events("dictation").size(), 1u) << log();
        EXPECT_TRUE(service.events("dictation refused").empty()) << service.events("dictation refused")[0];
        const std::string key = service.events("dictation")[0]["key"];
        EXPECT_THAT(log(), HasSubstr("[WARN] varnoli-server: unreachable: HTTP 503 — kept to send again (" + key + ")"));
        folder = home.home / "retry-queue" / key;
        EXPECT_EQ(test::modeOf(folder / "item.json"), 0600u);
        EXPECT_EQ(test::modeOf(folder / "audio.wav"), 0600u);
        auto jq = test::runProgram({"/usr/bin/jq", "-c", "[.attempts, .rest, .lastFailure]", (folder / "item.json").string()});
        EXPECT_EQ(jq.out, "[1,[],\"unreachable: HTTP 503\"]\n");
        EXPECT_EQ(test::readFile(folder / "audio.wav"), test::readFile(service.dir / ("received-" + key + ".wav")));
        EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
    }
    // After a restart the kept dictation is read again, and nothing sent it on its own.
    auto varnoli = start();
    EXPECT_TRUE(fs::exists(folder / "item.json"));
    EXPECT_EQ(service.events("dictation").size(), 1u);
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
