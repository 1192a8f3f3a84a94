// The OpenAI-compatible client against a loopback chat-completions service of the test's own
// (Tests/Platform/http-test-server.py over TLS, its certificate trusted through CURL_CA_BUNDLE):
// the request on the wire, refused parameters, retries, answers and failures of every kind.
#include "tebrin/Dictation/Formatting/OpenAIClient.h"

#include "Support/HttpTestServer.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/L10n.h"
#include "../../Settings/DictationTestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct OpenAIClientTest : testing::Test {
    test::DictationTestHome home;
    test::HttpTestServer server{home.dir / "server"};

    void SetUp() override { OpenAIClient::forgetRefusals(); }

    OpenAIClient client(const std::string& scenario) {
        OpenAIClient c;
        c.baseURL = server.base + "/chat/" + scenario + "/v1/";
        c.token = "sk-test-key";
        c.model = "test-model";
        c.maxTokens = 512;
        c.systemPrompt = "Format the transcript.";
        c.timeout = 30;
        c.traceID = "trace-1";
        return c;
    }
    std::vector<json> sent() {
        std::vector<json> requests;
        std::istringstream lines(server.chatRequests());
        for (std::string line; std::getline(lines, line);) requests.push_back(json::parse(line));
        return requests;
    }
    static json body(const json& request) { return json::parse(request["body"].get<std::string>()); }
    std::vector<std::string> logWith(const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& line : home.logLines())
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
};

std::string loggedReason(const FormatOutcome& outcome) {
    if (auto* quiet = std::get_if<FormatOutcome::Fallback>(&outcome.value)) return quiet->reason.logged;
    if (auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value)) return loud->reason.logged;
    return "formatted: " + *outcome.formattedText();
}

TEST_F(OpenAIClientTest, SendsOneRequestAndReadsTheAnswer) {
    FormatOutcome outcome = client("ok").format("  hello there  ");
    ASSERT_NE(outcome.formattedText(), nullptr) << loggedReason(outcome);
    EXPECT_EQ(*outcome.formattedText(), "Formatted.");
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/chat/ok/v1/chat/completions");
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer sk-test-key");
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(requests[0]["headers"]["accept"], "application/json");
    const json b = body(requests[0]);
    EXPECT_EQ(b["model"], "test-model");
    EXPECT_EQ(b["max_tokens"], 512);
    EXPECT_FALSE(b.contains("max_completion_tokens"));
    EXPECT_EQ(b["stream"], false);
    EXPECT_EQ(b["temperature"], 0.2);
    EXPECT_FALSE(b.contains("thinking"));
    EXPECT_FALSE(b.contains("reasoning_effort")) << "\"default\" sends no effort";
    EXPECT_EQ(b["messages"], json::parse(R"([{"role":"system","content":"Format the transcript."},
                                               {"role":"user","content":"hello there"}])"));
    EXPECT_EQ(logWith("stage=openai event=end").size(), 1u);
    EXPECT_NE(logWith("stage=openai event=end")[0].find(" attempts=1 outcome=formatted"), std::string::npos);
    EXPECT_EQ(logWith("stage=openai served_model=served-model output_chars=10").size(), 1u);
    EXPECT_EQ(logWith("stage=http status=200").size(), 1u);
}

// A server on this computer usually has no key: without one the request carries no Authorization
// header at all (not an empty "Bearer "), and only loopback hosts count as this computer.
TEST_F(OpenAIClientTest, AServiceOnThisComputerIsAskedWithoutAKey) {
    OpenAIClient keyless = client("ok");
    keyless.token.clear();
    ASSERT_NE(keyless.format("hello").formattedText(), nullptr);
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["headers"].contains("authorization")) << requests[0].dump();

    for (const char* local : {"http://127.0.0.1:8080/v1", "https://127.4.5.6/v1", "http://LOCALHOST:11434/v1",
                              "http://[::1]:8080/v1", server.base.c_str()})
        EXPECT_TRUE(OpenAIProviders::isOnThisComputer(local)) << local;
    for (const char* remote : {"https://api.openai.com/v1", "https://128.0.0.1/v1", "https://localhost.example.com/v1",
                               "https://127.0.0.1.example.com/v1", "http://[::2]/v1", "", "not a url"})
        EXPECT_FALSE(OpenAIProviders::isOnThisComputer(remote)) << remote;
}

TEST_F(OpenAIClientTest, RefusedParametersAreDroppedForTheRestOfTheRun) {
    OpenAIClient refusing = client("temperature");
    ASSERT_NE(refusing.format("one").formattedText(), nullptr);
    ASSERT_NE(refusing.format("two").formattedText(), nullptr);
    auto requests = sent();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(body(requests[0]).contains("temperature"));
    EXPECT_FALSE(body(requests[1]).contains("temperature"));
    EXPECT_FALSE(body(requests[2]).contains("temperature")) << "the next dictation sends none";
    EXPECT_EQ(logWith("test-model does not take `temperature` — sending without it for the rest of this run").size(), 1u);

    OpenAIClient thinking = client("thinking");
    thinking.disablesThinking = true;
    ASSERT_NE(thinking.format("three").formattedText(), nullptr);
    requests = sent();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(body(requests[3])["thinking"]["type"], "disabled");
    EXPECT_EQ(body(requests[4])["thinking"]["type"], "between_tools");
    EXPECT_FALSE(body(requests[5]).contains("thinking"));
    EXPECT_EQ(logWith("refused thinking=disabled — trying between_tools for the rest of this run").size(), 1u);
    EXPECT_EQ(logWith("refused thinking=between_tools — sending no `thinking` for the rest of this run").size(), 1u);
}

TEST_F(OpenAIClientTest, ATransientFailureIsTriedOnceMore) {
    ASSERT_NE(client("flaky").format("text").formattedText(), nullptr);
    EXPECT_EQ(sent().size(), 2u);
    auto end = logWith("stage=openai event=end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NE(end[0].find(" attempts=2 outcome=formatted"), std::string::npos) << end[0];
    EXPECT_EQ(logWith("— retrying once in 1s").size(), 1u);
}

TEST_F(OpenAIClientTest, FailuresBecomeReasons) {
    struct Case {
        std::string scenario;
        std::string reason;  // the logged text
        std::optional<std::string> flashKey;
        size_t requests;
    };
    const std::vector<Case> cases{
        {"unauthorized", "OpenAI-compatible API answered HTTP 401: Incorrect API key provided.",
         "dictation.error.openai.keyInvalid", 1},
        {"quota", "OpenAI-compatible API answered HTTP 429: You exceeded your current quota. [code: quota_exceeded]",
         "dictation.error.openai.quotaExceeded", 2},
        {"busy", "OpenAI-compatible API answered HTTP 429: slow down", std::nullopt, 2},
        {"created", "OpenAI-compatible API answered HTTP 201: {\"model\": \"served-model\", \"choices\": [{\"index\": 0, "
                    "\"finish_reason\": \"stop\", \"message\": {\"role\": \"assistant\", \"content\": \"Formatted.\"}}]}",
         std::nullopt, 1},
        {"redirect", "OpenAI-compatible API answered HTTP 307: no error message", std::nullopt, 1},
        {"length", "the answer reached the token limit (512) before it was complete", std::nullopt, 1},
        {"reasoning", "the model answered with reasoning only", std::nullopt, 1},
        {"malformed", "the service's answer is not valid JSON", std::nullopt, 1},
        {"deep", "the service's answer is not valid JSON", std::nullopt, 1},
        {"huge", "network error: the answer is larger than 16 MiB", std::nullopt, 1},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        FormatOutcome outcome = client(c.scenario).format("text");
        EXPECT_EQ(loggedReason(outcome), c.reason);
        auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value);
        EXPECT_EQ(loud != nullptr, c.flashKey.has_value());
        if (loud && c.flashKey) {
            EXPECT_EQ(loud->flash, L10n::localized(*c.flashKey));
        }
        const size_t now = sent().size();
        EXPECT_EQ(now - before, c.requests);
        before = now;
    }
    EXPECT_EQ(server.requests().find("/chat/ok/"), std::string::npos) << "a redirect is never followed";
}

TEST_F(OpenAIClientTest, AnswersAreCleanedOfReasoning) {
    server.answerWith(R"(["<think>Let me see.</think>\n  The text.", "<think>unfinished", ""])");
    EXPECT_EQ(loggedReason(client("ok").format("a")), "formatted: The text.");
    EXPECT_EQ(loggedReason(client("ok").format("b")), "formatted: <think>unfinished");
    EXPECT_EQ(loggedReason(client("ok").format("c")), "the model's answer holds no text");
}

TEST_F(OpenAIClientTest, EndpointsAndProviders) {
    EXPECT_EQ(OpenAIClient::endpoint(" https://api.example.com/v1// "), "https://api.example.com/v1/chat/completions");
    EXPECT_EQ(OpenAIClient::endpoint("http://127.0.0.1:8080/v1"), "http://127.0.0.1:8080/v1/chat/completions");
    EXPECT_EQ(OpenAIClient::endpoint("http://localhost:11434/v1"), "http://localhost:11434/v1/chat/completions");
    EXPECT_EQ(OpenAIClient::endpoint("http://[::1]:8080"), "http://[::1]:8080/chat/completions");
    for (const char* refused : {"", "///", "ftp://api.example.com/v1", "https:///v1", "http://api.example.com/v1",
                                "http://192.168.1.2/v1", "HTTPS://api.example.com"})
        EXPECT_EQ(OpenAIClient::endpoint(refused), std::nullopt) << refused;
    EXPECT_EQ(OpenAIProviders::detect("https://api.openai.com/v1"), OpenAIProvider::chatgpt);
    EXPECT_EQ(OpenAIProviders::detect("https://API.anthropic.com/v1/"), OpenAIProvider::claude);
    EXPECT_EQ(OpenAIProviders::detect("https://eu.api.openai.com/v1"), OpenAIProvider::custom);
    EXPECT_EQ(OpenAIProviders::detect("not a url"), OpenAIProvider::custom);
    EXPECT_EQ(OpenAIProviders::fromSettingsValue("other"), OpenAIProvider::custom);
    EXPECT_EQ(OpenAIProviders::fromSettingsValue("same"), std::nullopt);

    // Plain http to another host is refused before any request: the key would cross in the clear.
    OpenAIClient remote = client("ok");
    remote.baseURL = "http://example.com/v1";
    EXPECT_EQ(loggedReason(remote.format("x")), "the base URL http://example.com/v1 is not an https URL with a host "
                                                "(plain http only to this computer)");
    EXPECT_EQ(loggedReason(client("ok").format(" \n ")), "empty transcript");
    EXPECT_TRUE(sent().empty());
}

TEST_F(OpenAIClientTest, ATimeOutAndACancelEndTheWait) {
    OpenAIClient hanging = client("hang");
    hanging.timeout = 0.5;
    auto started = Clock::now();
    EXPECT_EQ(loggedReason(hanging.format("x")), "OpenAI-compatible API did not answer within 0 seconds");
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(5400)) << "the time-out plus 5 s";

    hanging.timeout = 60;
    hanging.cancellation = std::make_shared<Transcriber::Cancellation>();
    std::thread canceller;
    Clock::time_point cancelledAt;
    std::atomic<bool> cancelled{false};
    canceller = std::thread([&] {
        while (sent().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancelledAt = Clock::now();
        cancelled = true;
        hanging.cancellation->cancel();
    });
    FormatOutcome outcome = hanging.format("y");
    const auto ended = Clock::now();
    canceller.join();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(loggedReason(outcome), "request cancelled");
    EXPECT_LT(ended - cancelledAt, std::chrono::seconds(5)) << "well before the time-out of 60 s";
    EXPECT_EQ(logWith("stage=http event=cancelled").size(), 1u);

    // Cancelled before the request: nothing is sent.
    EXPECT_EQ(loggedReason(hanging.format("z")), "request cancelled");
    EXPECT_EQ(sent().size(), 2u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
