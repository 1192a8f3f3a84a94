// Formatting in the running program: `varnoli dictate-file --mode format` against a loopback
// chat-completions service of the test's own over HTTPS (Tests/Platform/http-test-server.py, its
// certificate trusted through CURL_CA_BUNDLE), with the API key stored by secret-tool in the Secret
// Service of a throwaway gnome-keyring, kept for the server's host (Tests/EndToEnd/with-keyring.sh). Recognition is a stand-in
// whisper-cli that hears a chosen text.
#include "EndToEnd/PrivateSoundServer.h"
#include "Platform/WavFile.h"
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/HttpTestServer.h"
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

struct FormatDictation : testing::Test {
    test::VarnoliHome home;
    test::HttpTestServer server{home.dir / "server"};
    fs::path wav = home.dir / "sample.wav";

    void SetUp() override {
        // A second of 16 kHz silence: its words come from the stand-in whisper, but the command takes
        // only a WAV recording.
        const std::string pcm16Mono16k("\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0", 16);
        test::writeFile(wav, WavFile::encode(WavFormat{1, 1, 16000, 2, 16, pcm16Mono16k}, std::string(32000, '\0')));
        storeKey("sk-e2e-key");
    }
    void TearDown() override { test::runProgram({"/usr/bin/secret-tool", "clear", "service", "varnoli-custom"}); }

    static void storeKey(const std::string& key) {
        auto stored = test::runProgram({"/usr/bin/secret-tool", "store", "--label=Varnoli formatting key", "service",
                                        "varnoli-custom", "account", "127.0.0.1"},
                                       {}, key);
        ASSERT_EQ(stored.exitCode, 0) << stored.err;
    }
    // Settings: recognition by a whisper-cli that hears `heard`, formatting by `backend`.
    void configure(const std::string& heard, const std::string& language, const std::string& backend,
                   const std::string& scenario = "ok") {
        const fs::path cli = home.dir / "bin" / "whisper-cli";
        fs::create_directories(cli.parent_path());
        test::writeFile(cli, "#!/bin/sh\nout=; prev=\nfor a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; prev=$a; done\n"
                             "printf '%s' '" + heard + "' > \"$out\"\n");
        fs::permissions(cli, fs::perms::owner_all);
        test::writeFile(home.dir / "model.bin", "weights");
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        json{{"whisper_cli", cli.string()},
                             {"whisper_model", (home.dir / "model.bin").string()},
                             {"recognition_backend", "whisper"},
                             {"spoken_language", language},
                             {"format_backend", backend},
                             {"openai_base_url", server.base + "/chat/" + scenario + "/v1"},
                             {"openai_model", "test-model"}}
                            .dump());
    }
    test::ProgramResult dictate() {
        return home.run({"dictate-file", wav.string(), "--mode", "format"},
                        {{"TEBRIN_IGNORE_KEYCHAIN", "0"}, {"CURL_CA_BUNDLE", server.certificate.string()}});
    }
    std::vector<json> chatRequests() {
        std::vector<json> requests;
        std::istringstream lines(server.chatRequests());
        for (std::string line; std::getline(lines, line);) requests.push_back(json::parse(line));
        return requests;
    }
    std::string log() const { return fs::exists(home.logFile) ? test::readFile(home.logFile) : ""; }
};

std::string transcriptLine(const test::ProgramResult& result) {
    const auto at = result.out.find("transcript: ");
    if (at == std::string::npos) return "<none>";
    return result.out.substr(at + 12, result.out.find('\n', at) - at - 12);
}

TEST_F(FormatDictation, FormatsThroughTheServiceWithTheStoredKey) {
    configure("please write this sentence down", "en", "openai");
    server.answerWith(R"(["<transcript>\nPlease write this sentence down.\n</transcript>"])");
    auto result = dictate();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(transcriptLine(result), "Please write this sentence down.");
    const auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/chat/ok/v1/chat/completions");
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer sk-e2e-key");
    const json body = json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["max_tokens"], 8192);
    EXPECT_EQ(body["temperature"], 0.2);
    const std::string user = body["messages"][1]["content"];
    EXPECT_NE(user.find("<transcript>\nplease write this sentence down\n</transcript>"), std::string::npos) << user;
    EXPECT_NE(log().find(" stage=openai event=end "), std::string::npos);
    EXPECT_NE(log().find(" attempts=1 outcome=formatted"), std::string::npos) << log();
    EXPECT_EQ(log().find("sk-e2e-key"), std::string::npos) << "the key is never logged";
}

TEST_F(FormatDictation, RetriesAndRefusedParameters) {
    configure("please write this sentence down", "en", "openai", "flaky");
    server.answerWith(R"(["Please write this sentence down."])");
    auto flaky = dictate();
    EXPECT_EQ(transcriptLine(flaky), "Please write this sentence down.") << flaky.err;
    EXPECT_NE(log().find(" attempts=2 outcome=formatted"), std::string::npos) << log();

    configure("please write this sentence down", "en", "openai", "temperature");
    auto refusing = dictate();
    EXPECT_EQ(transcriptLine(refusing), "Please write this sentence down.") << refusing.err;
    auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(json::parse(requests[2]["body"].get<std::string>()).contains("temperature"));
    EXPECT_FALSE(json::parse(requests[3]["body"].get<std::string>()).contains("temperature"));
    EXPECT_NE(log().find("test-model does not take `temperature` — sending without it for the rest of this run"),
              std::string::npos);
}

TEST_F(FormatDictation, AnAnsweredQuestionIsDiscardedAndAskedAgainLightly) {
    configure("Can you send the report tomorrow?", "en", "openai");
    server.answerWith(R"(["Yes, I can send it tomorrow."])");
    auto result = dictate();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(transcriptLine(result), "Can you send the report tomorrow?");
    const auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 2u) << "the light pass asks once more";
    const std::string first = json::parse(requests[0]["body"].get<std::string>())["messages"][0]["content"];
    const std::string light = json::parse(requests[1]["body"].get<std::string>())["messages"][0]["content"];
    EXPECT_NE(first, light);
    EXPECT_NE(log().find("formatting discarded → light pass rejected:"), std::string::npos) << log();
}

// The test's server is on this computer, where a service usually has no key: without one the
// dictation is still formatted, and the request carries no Authorization header.
TEST_F(FormatDictation, AServiceOnThisComputerFormatsWithoutAKey) {
    test::runProgram({"/usr/bin/secret-tool", "clear", "service", "varnoli-custom"});
    configure("please write this sentence down", "en", "openai");
    server.answerWith(R"(["<transcript>\nPlease write this sentence down.\n</transcript>"])");
    auto result = dictate();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(transcriptLine(result), "Please write this sentence down.");
    const auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["headers"].contains("authorization")) << requests[0].dump();
    EXPECT_EQ(log().find("no API key in the keychain"), std::string::npos) << log();
}

TEST_F(FormatDictation, JapaneseSentencesThatPassAreKept) {
    configure("今日は資料を全部送ります。明日の会議は三時からです", "ja", "openai");
    server.answerWith(R"(["今日は、資料を全部送ります。明日の会議はありません。"])");
    auto result = dictate();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(transcriptLine(result), "今日は、資料を全部送ります。明日の会議は三時からです");
    EXPECT_NE(log().find("formatting kept 1 of 2 sentences (reverted 1: polarityReversed) [25 chars]"), std::string::npos)
        << log();
}

TEST_F(FormatDictation, TheOnDeviceModelIsReportedOnce) {
    configure("please write this sentence down", "en", "apple");
    auto first = dictate();
    EXPECT_EQ(transcriptLine(first), "please write this sentence down") << first.err;
    EXPECT_NE(log().find("on-device model unavailable (notDownloaded) — said once"), std::string::npos) << log();
    auto second = dictate();
    EXPECT_EQ(transcriptLine(second), "please write this sentence down") << second.err;
    EXPECT_NE(log().find("on-device model unavailable (notDownloaded) — already said, inserted as spoken without a notice"),
              std::string::npos)
        << log();
    EXPECT_TRUE(chatRequests().empty());
}

// The running instance, dictating twice in format mode through its API with the microphone of a
// private sound server (whisper-cli hears the chosen text): the model that refused `temperature`
// in the first dictation is sent none in the second.
TEST_F(FormatDictation, TheRunningInstanceRemembersARefusedParameter) {
    if (!test::Xvfb::installed() || !test::PrivateSoundServer::installed() || !test::programInstalled("espeak-ng"))
        GTEST_SKIP() << "Xvfb, pulseaudio or espeak-ng is not installed";
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << x.error();
    test::PrivateSoundServer sound;
    ASSERT_TRUE(sound.ready());
    const auto speech = test::spokenSentence(home.dir.path());
    auto model = test::writeWhisperModelHearing(home.dir.path(), "please write this sentence down");
    ASSERT_TRUE(model);
    fs::create_directories(home.dir / "config" / "varnoli");
    test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                    json{{"whisper_cli", test::builtWhisperCLI().string()},
                         {"whisper_model", model->string()},
                         {"recognition_backend", "whisper"},
                         {"spoken_language", "en"},
                         {"sounds", false},
                         {"control_server", true},
                         {"format_backend", "openai"},
                         {"openai_base_url", server.base + "/chat/temperature/v1"},
                         {"openai_model", "test-model"}}
                        .dump());
    server.answerWith(R"(["Please write this sentence down."])");
    auto env = sound.environment();
    env["DISPLAY"] = x.display();
    env["TEBRIN_IGNORE_KEYCHAIN"] = "0";
    env["TEBRIN_DEBUG"] = "1";
    env["CURL_CA_BUNDLE"] = server.certificate.string();
    test::BackgroundVarnoli instance(home, {}, env);
    const std::string socket = (home.home / "api.sock").string();
    ASSERT_TRUE(test::waitUntilServing(socket)) << log() << instance.standardError();
    auto api = [&](const std::string& route, const std::string& body) {
        std::vector<std::string> words{"/usr/bin/curl", "-s", "-X", "POST", "--unix-socket", socket};
        if (!body.empty()) words.insert(words.end(), {"-H", "Content-Type: application/json", "--data-raw", body});
        words.push_back("http://localhost" + route);
        return test::runProgram(words).out;
    };
    auto count = [&](const std::string& part) {
        const std::string text = log();
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        const size_t reports = count("silence detector: noise floor"), inserted = count("dictation: insert: ");
        ASSERT_NE(api("/v1/dictation/record", R"({"mode":"format"})").find(R"("state":"recording")"), std::string::npos);
        test::Microphone microphone(sound.fifo(), speech);
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return count("silence detector: noise floor") >= reports + 2; })) << log();
        ASSERT_NE(api("/v1/dictation/stop", "").find(R"("state":"processing")"), std::string::npos);
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return count("dictation: insert: ") > inserted; })) << log();
    }
    // Each dictation asks at least once (a light pass may ask again); only the very first request
    // carries `temperature`.
    const auto requests = chatRequests();
    ASSERT_GE(requests.size(), 3u) << log();
    EXPECT_TRUE(json::parse(requests[0]["body"].get<std::string>()).contains("temperature"));
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_FALSE(json::parse(requests[i]["body"].get<std::string>()).contains("temperature")) << i;
    EXPECT_EQ(count("does not take `temperature`"), 1u);
    EXPECT_EQ(count("stage=formatting event=end"), 2u);
    EXPECT_EQ(instance.stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
