#include "APITestServer.h"
#include "ScriptedRevealPrompt.h"

#include "Platform/fake/FakePasteboard.h"

#include <gmock/gmock.h>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::APIServerTest;
using test::ScriptedRevealPrompt;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string plantedKey = "ghp_R2d9Kq7Lx4Vm8Tz1Nb6Wc3Hj5Ys0Pf2Ga7Eu";

// curl on the socket while this thread serves as the main thread, so that clipboard writes land.
class APIWritesThroughCurl : public APIServerTest {
public:
    FakePasteboard board;
    ScriptedRevealPrompt prompt;

    void SetUp() override {
        useRows({textRow("t-key", "token " + plantedKey, 1767225300), textRow("t-plain", "deploy notes", 1767225200),
                 textRow("t-other", "groceries", 1767225100)});
        pasteboard = &board;
        revealPrompt = &prompt;
        startServer();
    }

    json curl(const std::string& method, const std::string& target, const std::string& body = "") {
        std::vector<std::string> arguments{"/usr/bin/curl", "-s", "--unix-socket", socketPath(), "-X", method};
        if (!body.empty()) arguments.insert(arguments.end(), {"-H", "Content-Type: application/json", "-d", body});
        arguments.push_back("http://localhost" + target);
        auto running = std::async(std::launch::async, [arguments] { return test::runProgram(arguments); });
        // The queue's wait wakes for posted work only: look at curl between short waits.
        auto done = [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        for (int round = 0; round < 3000 && !done(); ++round) mainQueue.runUntil(done, std::chrono::milliseconds(10));
        auto result = running.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return json::parse(result.out);
    }

    std::vector<std::string> pinnedUids() {
        std::vector<std::string> list;
        for (const ClipEntry& row : history->pinned()) list.push_back(row.uid);
        return list;
    }
};

TEST_F(APIWritesThroughCurl, CopyPinUnpinAndDeleteChangeTheClipboardAndTheHistory) {
    EXPECT_EQ(curl("POST", "/v1/clipboard", R"({"text":"from an agent"})")["text_length"], 13);
    EXPECT_EQ(board.string(), "from an agent");
    EXPECT_EQ(curl("POST", "/v1/clipboard", R"({"uid":"t-plain"})")["uid"], "t-plain");
    EXPECT_EQ(board.string(), "deploy notes");

    EXPECT_EQ(curl("PUT", "/v1/history/t-other/pin")["pinned"], true);
    EXPECT_EQ(curl("PUT", "/v1/history/t-plain/pin")["pinned"], true);
    EXPECT_THAT(pinnedUids(), ElementsAre("t-other", "t-plain"));
    EXPECT_EQ(curl("DELETE", "/v1/history/t-other/pin")["pinned"], false);
    EXPECT_THAT(pinnedUids(), ElementsAre("t-plain"));

    EXPECT_EQ(curl("DELETE", "/v1/history/t-other")["error"]["code"], "delete_disabled");
    setSettings({true, true, true, true});
    EXPECT_EQ(curl("DELETE", "/v1/history/t-plain")["deleted"], true);
    EXPECT_TRUE(pinnedUids().empty());
    EXPECT_EQ(history->recent().size(), 2u);
    EXPECT_THAT(test::readFile(home / "history.jsonl"), Not(HasSubstr("deploy notes")));
}

TEST_F(APIWritesThroughCurl, ARevealIsAuditedAsDisclosedOnlyWhenTheUserApproved) {
    prompt.answers = {RevealPrompt::Answer::denied};
    EXPECT_EQ(curl("POST", "/v1/history/t-key/reveal")["error"]["code"], "reveal_denied");
    clock.advance(11);
    prompt.answers = {RevealPrompt::Answer::allowed};
    EXPECT_EQ(curl("POST", "/v1/history/t-key/reveal")["text"], "token " + plantedKey);
    EXPECT_EQ(curl("POST", "/v1/history/t-plain/reveal")["text"], "deploy notes");

    server->closeConnections();
    auto lines = auditLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["status"], 403);
    EXPECT_FALSE(lines[0].value("disclosed", false));
    EXPECT_EQ(lines[1]["status"], 200);
    EXPECT_TRUE(lines[1].value("disclosed", false));
    EXPECT_FALSE(lines[2].value("disclosed", false));
    EXPECT_THAT(test::readFile(auditPath()), Not(HasSubstr(plantedKey)));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
