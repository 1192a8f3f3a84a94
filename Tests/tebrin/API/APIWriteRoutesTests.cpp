#include "APITestServer.h"
#include "ScriptedRevealPrompt.h"

#include "Platform/fake/FakePasteboard.h"
#include "TebrinAPI/API/RevealGate.h"

#include <gmock/gmock.h>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using test::APIServerTest;
using test::ScriptedRevealPrompt;
using Answer = RevealPrompt::Answer;

const std::string apiKey = "sk-proj-Xy7Qm2Lp9Rt4Vb8Nc1Zd6Hf3Jk5Ws0Ea9Gu2Io7Pl4Tq8Yr";

json errorBody(const std::string& code, const std::string& message) {
    return json{{"error", {{"code", code}, {"message", message}}}};
}

class APIWriteRoutes : public APIServerTest {
public:
    FakePasteboard board;
    ScriptedRevealPrompt prompt;

    void SetUp() override {
        ClipEntry pinned = textRow("t-pin", "quick notes", 1767225000);
        pinned.pin = ClipEntry::Pin{1, {}, {}, {}, {}, {}};
        ClipEntry second = textRow("t-two", "second pin", 1767224000);
        second.pin = ClipEntry::Pin{2, {}, {}, {}, {}, {}};
        useRows({textRow("t-fox", "The quick brown fox", 1767225300),
                 textRow("t-key", "OPENAI_API_KEY=" + apiKey, 1767225100), pinned, second,
                 imageRow("i-gone", "seed", {"public.png"})});
        pasteboard = &board;
        revealPrompt = &prompt;
        makeServer();
    }
};

TEST_F(APIWriteRoutes, ClipboardBodiesThatNameNeitherOrBothAreRefused) {
    struct Case {
        std::string body;
        std::string message;
    };
    const std::string notObject = "request body is not a JSON object";
    for (const Case& c : std::vector<Case>{
             {"", notObject},
             {"[1]", notObject},
             {"{nope", notObject},
             {R"({"uid":""})", "send either a \"uid\" naming a history entry or a \"text\" to write"},
             {R"({"uid":"t-fox","text":"x"})", "send either \"uid\" or \"text\", not both"}}) {
        auto answer = call("POST", "/v1/clipboard", c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(json::parse(answer.body), errorBody("bad_request", c.message)) << c.body;
    }
    EXPECT_EQ(board.changeCount(), 0);
}

TEST_F(APIWriteRoutes, TextsAndRowsGoOnTheClipboard) {
    auto text = call("POST", "/v1/clipboard", R"({"uid":7,"text":"héllo 👍🏽"})");
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(json::parse(text.body), (json{{"copied", true}, {"kind", "text"}, {"text_length", 7}}));
    EXPECT_EQ(board.string(), "héllo 👍🏽");

    auto row = call("POST", "/v1/clipboard", R"({"uid":"t-fox"})");
    EXPECT_EQ(json::parse(row.body), (json{{"copied", true}, {"kind", "text"}, {"uid", "t-fox"}}));
    EXPECT_EQ(board.string(), "The quick brown fox");
    EXPECT_EQ(history->recent().size(), 5u);  // the route adds no row itself

    auto gone = call("POST", "/v1/clipboard", R"({"uid":"i-gone"})");
    EXPECT_EQ(gone.status, 409);
    EXPECT_EQ(json::parse(gone.body),
              errorBody("content_gone", "entry i-gone is still in the history but its stored image data is gone"));
    auto missing = call("POST", "/v1/clipboard", R"({"uid":"nobody"})");
    EXPECT_EQ(json::parse(missing.body), errorBody("not_found", "no history entry with uid nobody"));
}

TEST_F(APIWriteRoutes, AClipboardWriteTheMainThreadDoesNotTakeIsBusyAndNeverRuns) {
    auto outcome = std::async(std::launch::async, [&] { return call("POST", "/v1/clipboard", R"({"text":"late"})"); });
    // The main queue is never run while the request waits: it gives up after its 5 seconds.
    auto answer = outcome.get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(json::parse(answer.body)["error"]["code"], "app_busy");
    mainQueue.runPending();
    EXPECT_EQ(board.changeCount(), 0);
}

TEST_F(APIWriteRoutes, SwitchesGateWritingAndDeletingApart) {
    const json writeOff = errorBody("write_disabled",
                                    "Varnoli's local API is allowed to read the clipboard history but not to change it; "
                                    "writing is switched off in the user's settings.");
    const json deleteOff = errorBody("delete_disabled",
                                     "Deleting clipboard history entries through Varnoli's local API is switched off in "
                                     "the user's settings, and it is off by default.");
    EXPECT_EQ(json::parse(call("DELETE", "/v1/history/t-fox").body), deleteOff);
    setSettings({true, false, true, true});
    EXPECT_EQ(json::parse(call("POST", "/v1/clipboard", R"({"text":"x"})").body), writeOff);
    EXPECT_EQ(json::parse(call("PUT", "/v1/history/t-fox/pin").body), writeOff);
    auto deleted = call("DELETE", "/v1/history/t-fox");
    EXPECT_EQ(json::parse(deleted.body), (json{{"uid", "t-fox"}, {"deleted", true}}));
    EXPECT_EQ(history->recent().size(), 4u);
    EXPECT_EQ(call("DELETE", "/v1/history/t-fox").status, 404);
}

TEST_F(APIWriteRoutes, PinningSetsTheWantedStateAndKeepsAnExistingOrder) {
    EXPECT_EQ(json::parse(call("PUT", "/v1/history/t-pin/pin").body), (json{{"uid", "t-pin"}, {"pinned", true}}));
    EXPECT_THAT(pinnedUids(), ::testing::ElementsAre("t-pin", "t-two"));
    // Asking twice for the same state never toggles it back.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(json::parse(call("PUT", "/v1/history/t-fox/pin").body), (json{{"uid", "t-fox"}, {"pinned", true}}));
    EXPECT_THAT(pinnedUids(), ::testing::ElementsAre("t-pin", "t-two", "t-fox"));
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(json::parse(call("DELETE", "/v1/history/t-pin/pin").body), (json{{"uid", "t-pin"}, {"pinned", false}}));
    EXPECT_THAT(pinnedUids(), ::testing::ElementsAre("t-two", "t-fox"));
    EXPECT_EQ(call("PUT", "/v1/history/nobody/pin").status, 404);
}

TEST_F(APIWriteRoutes, AnUnmaskedRowIsRevealedWithoutAPrompt) {
    auto answer = call("POST", "/v1/history/t-fox/reveal");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(json::parse(answer.body)["text"], "The quick brown fox");
    EXPECT_FALSE(answer.auditDisclosed);
    EXPECT_TRUE(prompt.summaries.empty());
}

TEST_F(APIWriteRoutes, ARefusalCoolsDownAndAnApprovalDisclosesOnce) {
    prompt.answers = {Answer::denied};
    const json denied = errorBody("reveal_denied", "the user declined to reveal entry t-key");
    EXPECT_EQ(json::parse(call("POST", "/v1/history/t-key/reveal").body), denied);
    ASSERT_EQ(prompt.summaries.size(), 1u);
    EXPECT_EQ(prompt.summaries[0].find(apiKey), std::string::npos);  // the prompt shows the masked preview
    EXPECT_EQ(prompt.timeouts[0], std::chrono::seconds(60));
    EXPECT_EQ(prompt.kinds, std::vector<RevealPrompt::Kind>{RevealPrompt::Kind::reveal});

    clock.advance(9);
    EXPECT_EQ(json::parse(call("POST", "/v1/history/t-key/reveal").body), denied);
    EXPECT_EQ(prompt.summaries.size(), 1u);  // no second prompt during the cool-down

    clock.advance(2);
    prompt.answers = {Answer::allowed};
    auto approved = call("POST", "/v1/history/t-key/reveal");
    EXPECT_EQ(approved.status, 200);
    EXPECT_EQ(json::parse(approved.body)["text"], "OPENAI_API_KEY=" + apiKey);
    EXPECT_TRUE(approved.auditDisclosed);
    EXPECT_EQ(prompt.summaries.size(), 2u);

    auto unanswered = call("POST", "/v1/history/t-key/reveal");
    EXPECT_EQ(json::parse(unanswered.body),
              errorBody("reveal_timeout", "the reveal prompt for t-key went unanswered for 60 seconds and was withdrawn"));
}

TEST_F(APIWriteRoutes, OnePromptAtATimeAndAChangedRowDisclosesNothing) {
    APIServer::Response nested;
    prompt.whileAsked = [&] {
        prompt.whileAsked = nullptr;
        nested = call("POST", "/v1/history/t-key/reveal");
        // The row changes while the user looks at the question.
        ClipEntry row = history->recent()[1];
        ASSERT_EQ(row.uid, "t-key");
        history->remove(row);
        ClipEntry changed = textRow("t-key", "OPENAI_API_KEY=" + apiKey + "x", 1767225100);
        history->add(changed);
    };
    prompt.answers = {Answer::allowed};
    auto answer = call("POST", "/v1/history/t-key/reveal");
    EXPECT_EQ(json::parse(nested.body),
              errorBody("reveal_in_progress", "another reveal prompt is already waiting for the user"));
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(json::parse(answer.body)["error"]["code"], "entry_changed");
}

TEST_F(APIWriteRoutes, CopyingAMaskedRowNeedsTheSameConsent) {
    prompt.answers = {Answer::denied};
    auto refused = call("POST", "/v1/clipboard", R"({"uid":"t-key"})");
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(json::parse(refused.body),
              errorBody("refused", "the user declined to put redacted entry t-key on the clipboard."));
    EXPECT_EQ(board.changeCount(), 0);

    clock.advance(11);
    prompt.answers = {Answer::allowed};
    EXPECT_EQ(call("POST", "/v1/clipboard", R"({"uid":"t-key"})").status, 200);
    EXPECT_EQ(board.string(), "OPENAI_API_KEY=" + apiKey);
    EXPECT_EQ(prompt.summaries.size(), 2u);
    // The user is asked about a copy, not about showing the row to the agent.
    EXPECT_EQ(prompt.kinds, std::vector<RevealPrompt::Kind>(2, RevealPrompt::Kind::copy));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
