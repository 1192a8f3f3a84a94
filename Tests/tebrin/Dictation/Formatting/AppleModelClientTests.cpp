// The on-device model client over a scripted model: availability and its reasons, one request with
// its prepared session, time-out and cancel, platform errors, and the clean-up of echoed quotes.
#include "tebrin/Dictation/Formatting/AppleModelClient.h"

#include "Platform/fake/ScriptedLanguageModel.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"

#include "../../Settings/DictationTestHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Kind = AppleModelClient::EchoedQuote;

struct AppleModelClientTest : testing::Test {
    test::DictationTestHome home;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();

    void SetUp() override {
        AppleModelClient::useModel(model);
        PreparedSession::shared().take("", {});
    }
    void TearDown() override { AppleModelClient::useModel(nullptr); }
    void answer(std::optional<LanguageModelAnswer> next) {
        std::lock_guard guard(model->script->lock);
        model->script->answers.push_back(std::move(next));
    }
};

std::string reasonText(const FormatOutcome& outcome) {
    if (auto* quiet = std::get_if<FormatOutcome::Fallback>(&outcome.value)) return "quiet: " + quiet->reason.logged;
    if (auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value)) return "loud: " + loud->reason.logged;
    return "formatted: " + *outcome.formattedText();
}

TEST_F(AppleModelClientTest, AvailabilityDecidesLoudOrQuiet) {
    using A = LanguageModelAvailability;
    for (auto [availability, expected] : std::vector<std::pair<A, std::string>>{
             {A::unsupported, "loud: This computer cannot run the on-device language model."},
             {A::notDownloaded, "loud: The on-device language model is not downloaded yet — download it in Settings › Formatting."},
             {A::failedToLoad, "loud: The on-device language model could not be loaded: model.gguf is 5 MB; a complete one is 1.1 GB."},
             {A::downloading, "quiet: The on-device language model is still downloading."},
             {A::other, "quiet: The on-device language model is not available."}}) {
        model->script->availability = availability;
        model->script->failureReason = "model.gguf is 5 MB; a complete one is 1.1 GB.";
        EXPECT_EQ(reasonText(AppleModelClient{"p", 10}.format("text", nullptr)), expected);
    }
    EXPECT_EQ(reasonText(AppleModelClient{"p", 10}.format(" \n", nullptr)), "quiet: empty transcript");
    EXPECT_TRUE(model->script->prompts.empty());
}

TEST_F(AppleModelClientTest, OneRequestUsesThePreparedSessionOnce) {
    EXPECT_EQ(SplitText(AppleModelClient::preamble()).size(), 357u);
    EXPECT_EQ(SplitText(AppleModelClient::taskPrefix()).size(), 378u);
    ASSERT_TRUE(AppleModelClient::prepare("Fix it."));
    EXPECT_EQ(AppleModelClient::rewarm("Fix it.").value().rfind("prepared 0.", 0), 0u);
    answer(std::string("\"Fixed text.\""));
    answer(std::string("Other."));
    EXPECT_EQ(reasonText(AppleModelClient{"Fix it.", 10}.format(" fixed text a/b ", nullptr)), "formatted: Fixed text.");
    EXPECT_EQ(reasonText(AppleModelClient{"Fix it.", 10}.format("other", nullptr)), "formatted: Other.");
    EXPECT_EQ(model->script->sessions,
              (std::vector<std::string>{AppleModelClient::preamble() + "Fix it.", AppleModelClient::preamble() + "Fix it."}));
    EXPECT_EQ(model->script->prompts[0], AppleModelClient::taskPrefix() + "\"fixed text a\\/b\"");
    EXPECT_EQ(model->script->prewarms.size(), 2u);
    const auto lines = home.logLines();
    auto has = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("apple: echoed quote removed (json)"));
    EXPECT_TRUE(has("session=prepared"));
    EXPECT_TRUE(has("session=new"));
    EXPECT_EQ(AppleModelClient::rewarm("Other instructions."), "made now");
}

TEST_F(AppleModelClientTest, ErrorsTimeOutsAndCancels) {
    answer(LanguageModelError{LanguageModelErrorKind::guardrailViolation, ""});
    answer(LanguageModelError{LanguageModelErrorKind::other, "disk full"});
    answer(std::string("  \n"));
    EXPECT_EQ(reasonText(AppleModelClient{"p", 10}.format("a", nullptr)),
              "quiet: the on-device language model's safety rules refused the text");
    EXPECT_EQ(reasonText(AppleModelClient{"p", 10}.format("b", nullptr)), "quiet: the on-device language model failed: disk full");
    EXPECT_EQ(reasonText(AppleModelClient{"p", 10}.format("c", nullptr)),
              "quiet: the on-device language model answered with no text");

    answer(std::nullopt);  // never answers
    EXPECT_EQ(reasonText(AppleModelClient{"p", 0.05}.format("d", nullptr)),
              "quiet: the on-device language model did not answer within 0 seconds");
    answer(std::nullopt);
    auto cancellation = std::make_shared<Transcriber::Cancellation>();
    std::thread canceller([&] {
        while (true) {
            {
                std::lock_guard guard(model->script->lock);
                if (model->script->prompts.size() == 5) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancellation->cancel();
    });
    EXPECT_EQ(reasonText(AppleModelClient{"p", 600}.format("e", cancellation)), "quiet: on-device model formatting cancelled");
    canceller.join();
    EXPECT_EQ(reasonText(AppleModelClient{"p", 600}.format("f", cancellation)), "quiet: on-device model formatting cancelled");
    EXPECT_EQ(model->script->cancelled, 3);
}

TEST(AppleModelAnswers, EchoedQuotesAreRemoved) {
    struct Case {
        std::string answer, transcript, text;
        std::optional<Kind> removed;
    };
    const std::vector<Case> cases{
        {"\"Hello there\".", "hello there", "Hello there.", Kind::json},
        {"\"Hello there", "hello there", "Hello there", Kind::leading},
        {"今日は晴れ\"。", "今日は晴れ", "今日は晴れ。", Kind::trailing},
        {"```text\nHello \"there\"\n```", "hello there", "```text\nHello \"there\"\n```", std::nullopt},
        {"```\n\"Hello there.\"\n```", "hello there", "Hello there.", Kind::json},
        {"He said \"go\".", "he said \"go\"", "He said \"go\".", std::nullopt},
        {"\"a\" and \"b\"", "a and b", "a\" and \"b", Kind::both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto cleaned = AppleModelClient::echoedQuotesRemoved(c.answer, c.transcript);
        EXPECT_EQ(cleaned.text, c.text);
        EXPECT_EQ(cleaned.removed, c.removed);
    }
    EXPECT_EQ(AppleModelClient::requestMetrics(1.4, 52, 910), "in 1.4s input_chars=52 prompt_chars=910");
    EXPECT_EQ(AppleModelClient::fenceBody("```json\n{}\n```", "x"), "{}");
    EXPECT_EQ(AppleModelClient::fenceBody("``````", "x"), std::nullopt);
}

TEST(PreparedSlots, ExpireAndMatchInstructions) {
    PreparedSlot<int> slot;
    const auto now = std::chrono::steady_clock::now();
    slot.store(7, "a", now);
    EXPECT_EQ(slot.peek("a", now + std::chrono::seconds(600))->first, 7);
    EXPECT_EQ(slot.peek("a", now + std::chrono::seconds(601)), std::nullopt);
    EXPECT_EQ(slot.take("b", now), std::nullopt);
    EXPECT_EQ(slot.take("a", now), std::nullopt) << "a session made for other instructions is discarded";
    slot.store(8, "a", now);
    EXPECT_EQ(slot.take("a", now), 8);
    EXPECT_EQ(slot.take("a", now), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
