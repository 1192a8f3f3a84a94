// The formatter's steps with a scripted request step (what would be asked and what came back): the
// judge of every kind of answer, sentence keep, the light pass, the on-device notice told once,
// misconfiguration, the prompt chain and the frame of the transcript.
#include "tebrin/Dictation/Formatting/Formatter.h"

#include "Platform/PreferencesStore.h"
#include "Platform/fake/ScriptedLanguageModel.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/OnDeviceModelInUse.h"
#include "tebrin/Dictation/Formatting/AppleIntelligenceNotice.h"
#include "tebrin/Dictation/Formatting/FormatPrompts.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include "../../Settings/DictationTestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Texts = std::vector<std::string>;

struct Asked {
    std::string text, systemPrompt, builtIn, name;
};

// A request step that answers from a list and notes what it was asked.
struct ScriptedSend {
    std::vector<Formatter::Request> answers;
    std::vector<Asked> asked;
    Formatter::Send send() {
        return [this](const std::string& text, const Config&, const std::string& prompt, const std::string& builtIn,
                      const std::string& name) {
            asked.push_back({text, prompt, builtIn, name});
            Formatter::Request answer = answers.at(std::min(asked.size() - 1, answers.size() - 1));
            return answer;
        };
    }
};

struct FormatterTest : testing::Test {
    test::DictationTestHome home;
    Config config;
    ScriptedSend scripted;

    Formatter::Result format(const std::string& text, const std::string& language, bool safe = false,
                             std::shared_ptr<Transcriber::Cancellation> cancellation = nullptr) {
        config.spokenLanguage = language;
        return Formatter::formatWith(text, config, "Format it.", language, cancellation, "trace", safe, scripted.send());
    }
    Texts linesWith(const std::string& part) {
        Texts found;
        for (const std::string& line : home.logLines())
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
};

TEST_F(FormatterTest, AnAcceptedAnswerIsTyped) {
    scripted.answers = {FormatOutcome::formatted("```text\nPlease send the report today.\n```")};
    config.formatBackend = "openai";
    auto result = format("please send the report today", "en");
    EXPECT_EQ(result.text, "Please send the report today.");
    EXPECT_EQ(result.warning, std::nullopt);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].name, "prompt.txt");
    EXPECT_EQ(scripted.asked[0].builtIn, Formatter::standardPrompt("en"));
    EXPECT_EQ(linesWith("stage=formatting event=start backend=openai input_chars=28").size(), 1u);
    EXPECT_EQ(linesWith("stage=formatting event=end").size(), 1u);
    EXPECT_EQ(linesWith("dropped the code fence or JSON string the model wrapped its answer in").size(), 1u);
}

TEST_F(FormatterTest, MarksOnlyAreNotSent) {
    auto result = format("？！", "ja");
    EXPECT_EQ(result.text, "？！");
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_EQ(home.logLines(), Texts{"[INFO] formatting skipped: the text is marks only (2 chars)"});
}

TEST_F(FormatterTest, AnsweredQuestionIsDiscardedAndTheLightPassAsked) {
    scripted.answers = {FormatOutcome::formatted("Yes, I can send it tomorrow."),
                        FormatOutcome::formatted("Yes, I can send it tomorrow.")};
    auto result = format("Can you send the report tomorrow?", "en");
    EXPECT_EQ(result.text, "Can you send the report tomorrow?");
    ASSERT_TRUE(result.warning);
    ASSERT_EQ(scripted.asked.size(), 2u) << "the light pass asks once more";
    EXPECT_EQ(scripted.asked[1].systemPrompt, Formatter::fillerOnlyPrompt("en"));
    EXPECT_EQ(scripted.asked[1].name, "the light-pass prompt");
    EXPECT_EQ(linesWith("formatting discarded → light pass rejected:").size(), 1u);
}

TEST_F(FormatterTest, SentencesThatPassAreKept) {
    scripted.answers = {FormatOutcome::formatted("今日は、資料を全部送ります。明日の会議はありません。")};
    auto result = format("今日は資料を全部送ります。明日の会議は三時からです", "ja");
    EXPECT_EQ(result.text, "今日は、資料を全部送ります。明日の会議は三時からです");
    EXPECT_EQ(result.warning, std::nullopt);
    EXPECT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(linesWith("formatting kept"),
              Texts{"[INFO] formatting kept 1 of 2 sentences (reverted 1: polarityReversed) [25 chars]"});
}

TEST_F(FormatterTest, FallbacksKeepTheTranscript) {
    const FormatReason reason{"the service failed", "失敗", "dictation.error.request.networkError"};
    scripted.answers = {FormatOutcome::fallback(reason)};
    auto quiet = format("hello world", "en");
    EXPECT_EQ(quiet.text, "hello world");
    EXPECT_EQ(quiet.warning, "the service failed");
    EXPECT_EQ(quiet.flash, std::nullopt);
    scripted.answers = {FormatOutcome::fallbackLoud(reason, "Key refused")};
    auto loud = format("hello world", "en");
    EXPECT_EQ(loud.flash, "Key refused");
    scripted.answers = {Formatter::Misconfigured{"no API key in the keychain (service 'varnoli-openai')"}};
    auto misconfigured = format("hello world", "en");
    EXPECT_EQ(misconfigured.warning, "no API key in the keychain (service 'varnoli-openai')");
    EXPECT_EQ(linesWith("stage=formatting event=end").size(), 3u);
    EXPECT_EQ(linesWith("[WARN] formatting skipped: the service failed").size(), 1u);
    EXPECT_EQ(linesWith("[ERROR] formatting skipped: the service failed").size(), 1u);
}

TEST_F(FormatterTest, TheOnDeviceModelIsReportedUnavailableOnce) {
    PreferencesStore& defaults = *Config::resolvedDefaults().store;
    defaults.remove(AppleIntelligenceNotice::preferencesKey);
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->script->availability = LanguageModelAvailability::unsupported;
    test::OnDeviceModelInUse inUse(model);
    config.formatBackend = "apple";
    config.spokenLanguage = "en";
    auto send = [](const std::string& text, const Config& c, const std::string& prompt, const std::string& builtIn,
                   const std::string& name) { return Formatter::request(text, c, prompt, builtIn, name, "t", nullptr); };
    auto first = Formatter::formatWith("hello world", config, "Format it.", "en", nullptr, "t", false, send);
    EXPECT_EQ(first.text, "hello world");
    EXPECT_EQ(first.flash, L10n::localized("dictation.flash.appleIntelligenceUnavailable.thisMac"));
    EXPECT_TRUE(AppleIntelligenceNotice::isNotice(first.flash));
    EXPECT_EQ(defaults.value(AppleIntelligenceNotice::preferencesKey), "unsupported");
    auto second = Formatter::formatWith("hello world", config, "Format it.", "en", nullptr, "t", false, send);
    EXPECT_EQ(second.text, "hello world");
    EXPECT_EQ(second.warning, std::nullopt);
    EXPECT_EQ(second.flash, std::nullopt);
    // The reason is kept for the file command, which says it at every run.
    ASSERT_TRUE(second.quietWarning);
    EXPECT_EQ(*second.quietWarning, *first.warning);
    EXPECT_EQ(linesWith("on-device model unavailable (unsupported) — said once").size(), 1u);
    EXPECT_EQ(linesWith("on-device model unavailable (unsupported) — already said, inserted as spoken without a notice")
                  .size(),
              1u);

    // A reason told before is told again once it changes; a cancelled dictation consumes nothing.
    EXPECT_EQ(AppleIntelligenceNotice::consume(AppleIntelligenceNotice::Reason::failedToLoad, defaults),
              L10n::localized("dictation.flash.appleIntelligenceUnavailable.failedToLoad"));
    auto cancelled = std::make_shared<Transcriber::Cancellation>();
    cancelled->cancel();
    auto third = Formatter::formatWith("hello world", config, "Format it.", "en", cancelled, "t", false, send);
    EXPECT_EQ(defaults.value(AppleIntelligenceNotice::preferencesKey), "failedToLoad");
    EXPECT_FALSE(AppleIntelligenceNotice::isNotice(third.flash)) << "the reason's own flash, not the notice";
    EXPECT_FALSE(AppleIntelligenceNotice::isNotice(std::string("Formatting skipped")));
}

TEST_F(FormatterTest, AMisconfiguredServiceAsksNobody) {
    config.formatBackend = "openai";
    config.spokenLanguage = "en";
    struct Case {
        std::string base, model, warning;
    };
    Keychain::remove("varnoli-anthropic");
    ASSERT_EQ(Keychain::save("sk-stored", "varnoli-openai", "token"), std::nullopt);
    ASSERT_EQ(Keychain::save("sk-custom", "varnoli-custom", "api.example.com"), std::nullopt);
    for (const Case& c : std::vector<Case>{
             {" ", "m", "format_backend is 'openai' but openai_base_url is empty"},
             {"https://api.example.com/v1", "", "format_backend is 'openai' but openai_model is empty"},
             {"https://api.anthropic.com/v1", "m", "no API key in the keychain (service 'varnoli-anthropic')"},
             // another server's key is never sent to this one
             {"https://other.example/v1", "m", "no API key in the keychain (service 'varnoli-custom')"}}) {
        config.openaiBaseURL = c.base;
        config.openaiModel = c.model;
        auto asked = Formatter::request("text", config, "p", "p", "prompt.txt", "t", nullptr);
        ASSERT_TRUE(std::holds_alternative<Formatter::Misconfigured>(asked));
        EXPECT_EQ(std::get<Formatter::Misconfigured>(asked).message, c.warning);
    }
    Keychain::remove("varnoli-openai");
    Keychain::remove("varnoli-custom");
}

TEST_F(FormatterTest, TheLightPassIsSkippedWhereItCannotHelp) {
    scripted.answers = {FormatOutcome::formatted("It is not ready today.")};
    format("It is ready today.", "en");
    EXPECT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(linesWith("formatting discarded → light pass skipped (under 30 chars) [18 chars]").size(), 1u);
    // A reply is asked again whatever its length.
    scripted = {};
    scripted.answers = {FormatOutcome::formatted("Sure, here you go."), FormatOutcome::formatted("Is it ready?")};
    EXPECT_EQ(format("is it ready", "en").text, "Is it ready?");
    EXPECT_EQ(scripted.asked.size(), 2u);
    // A model that did nothing to a long unpunctuated dictation triggers the light pass.
    scripted = {};
    const std::string unpunctuated = "we should meet on monday and talk about the plan for the next quarter";
    scripted.answers = {FormatOutcome::formatted(unpunctuated), FormatOutcome::formatted(unpunctuated + ".")};
    auto result = format(unpunctuated, "en");
    ASSERT_EQ(scripted.asked.size(), 2u);
    EXPECT_EQ(result.text, unpunctuated + ".");
    EXPECT_EQ(linesWith("formatting unchanged → light pass accepted").size(), 1u);
}

TEST(FormatterRules, FormattingThatDidNothing) {
    const std::string sixty(60, 'a');
    EXPECT_TRUE(Formatter::formattingDidNothing("we met on monday and talked a lot", "we met on monday and  talked a lot"));
    EXPECT_FALSE(Formatter::formattingDidNothing("we met on monday, and talked", "we met on monday, and talked"));
    EXPECT_FALSE(Formatter::formattingDidNothing("short one", "short one"));
    EXPECT_TRUE(Formatter::formattingDidNothing("x", sixty));
    EXPECT_FALSE(Formatter::formattingDidNothing("x", sixty + "."));
}

TEST(FormatterRules, UnwrappedAnswers) {
    EXPECT_EQ(Formatter::unwrapped("```json\nThe text.\n```", "the text"), "The text.");
    EXPECT_EQ(Formatter::unwrapped("```a b\nThe text.\n```", "the text"), "a b\nThe text.");
    EXPECT_EQ(Formatter::unwrapped("```\nThe text.\n```", "has ``` inside"), "```\nThe text.\n```");
    EXPECT_EQ(Formatter::unwrapped("\"Line one.\\nLine two.\"", "line one line two"), "Line one.\nLine two.");
    EXPECT_EQ(Formatter::unwrapped(" plain ", "plain"), " plain ");
}

TEST(FormatterRules, PromptChainAndFrame) {
    test::DictationTestHome home;
    Config config;
    config.formatFixMisreadings = true;
    config.spokenPunctuation = true;
    const std::string prompt = Formatter::requestPrompt("Body.", "Built-in.", "prompt.txt", config, "en");
    const size_t misreading = prompt.find("The input is a speech transcript, so some words");
    const size_t spoken = prompt.find("the speaker may say a punctuation mark by name");
    const size_t reminder = prompt.find("- Even when the transcript has no punctuation");
    EXPECT_TRUE(prompt.starts_with("Body.\nThe input is"));
    EXPECT_TRUE(misreading < spoken && spoken < reminder) << prompt;
    EXPECT_TRUE(prompt.ends_with("output only the formatted transcript.\n"));
    EXPECT_EQ(Formatter::requestPrompt(" \n", "Built-in.", "prompt.txt", Config{}, "en").rfind("Built-in.\n", 0), 0u);
    EXPECT_EQ(TranscriptFrame::framed("  \n", "en"), "  \n");
    EXPECT_EQ(TranscriptFrame::framed(" hi ", "ja"), TranscriptFrame::lead("ja") + "\n\n<transcript>\nhi\n</transcript>");
    const Texts lines = home.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[WARN] prompt.txt is empty — using the built-in default system prompt (an empty system prompt "
                        "would make the model answer the dictation instead of processing it)"),
              lines.end());
    // The on-device model in Japanese gets the filler-only body and the stripped transcript.
    Config apple;
    apple.formatBackend = "apple";
    EXPECT_EQ(Formatter::bodyToSend(Formatter::standardPrompt("ja"), apple, "ja"), Formatter::fillerOnlyPrompt("ja"));
    EXPECT_EQ(Formatter::textToSend("えーと、明日行きます", apple, "ja"), "明日行きます");
    Config openai;
    openai.formatBackend = "openai";
    EXPECT_EQ(Formatter::bodyToSend(Formatter::standardPrompt("ja"), openai, "ja"), Formatter::standardPrompt("ja"));
    EXPECT_EQ(Formatter::textToSend("えーと、明日行きます", openai, "ja"), "えーと、明日行きます");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
