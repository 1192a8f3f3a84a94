// Translation on this computer over a scripted on-device model: the instructions and the prompt,
// every ending (answer, model error, time-out, cancellation, one at a time), each unavailable state
// of the model, a pair the model does not write, the translator's cleaning and guard on the reply,
// and the pair's status as the translator and the pane read it.
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"

#include "../../Settings/DictationTestHome.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Platform/fake/ScriptedLanguageModel.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Translation/TranslationLanguages.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Model = LanguageModelAvailability;
using Status = TranslationLanguages::Status;

struct SystemTranslationTest : testing::Test {
    test::DictationTestHome home;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();

    void SetUp() override { AppleModelClient::useModel(model); }
    void TearDown() override { AppleModelClient::useModel(nullptr); }
    void answer(std::optional<LanguageModelAnswer> next) {
        std::lock_guard guard(model->script->lock);
        model->script->answers.push_back(std::move(next));
    }
    void state(Model availability) {
        std::lock_guard guard(model->script->lock);
        model->script->availability = availability;
    }
    size_t prompts() {
        std::lock_guard guard(model->script->lock);
        return model->script->prompts.size();
    }
    static std::string detail(const TranslationOutcome& outcome) {
        if (auto* failed = std::get_if<TranslationOutcome::Failed>(&outcome.value)) return "failed: " + failed->detail;
        return "translated: " + std::get<TranslationOutcome::Translated>(outcome.value).text;
    }
};

TEST_F(SystemTranslationTest, TheModelIsAskedForTheTranslationOnly) {
    answer(std::string("Good morning."));
    EXPECT_EQ(detail(SystemTranslationClient::translate("おはようございます。", "ja", "en-US", nullptr)), "translated: Good morning.");
    ASSERT_EQ(model->script->sessions.size(), 1u);
    const std::string& instructions = model->script->sessions[0];
    EXPECT_NE(instructions.find("from Japanese into English"), std::string::npos) << instructions;
    EXPECT_NE(instructions.find("translation only"), std::string::npos) << instructions;
    EXPECT_EQ(model->script->prompts, std::vector<std::string>{"おはようございます。"});
    EXPECT_NE(SystemTranslationClient::instructions("en", "zh-TW").find("into Traditional Chinese"), std::string::npos);
}

TEST_F(SystemTranslationTest, EachStateOfTheModelThatCannotTranslateSaysSoAndAsksNothing) {
    const struct {
        Model availability;
        std::string detail;
    } cases[] = {
        {Model::notDownloaded, L10n::localized("dictation.error.translation.model.notDownloaded")},
        {Model::downloading, L10n::localized("dictation.error.translation.model.downloading")},
        {Model::failedToLoad, L10n::localized("dictation.error.translation.model.failedToLoad", {""})},
        {Model::unsupported, L10n::localized("dictation.error.translation.model.unsupported")},
        {Model::other, L10n::localized("dictation.error.translation.model.unavailable")},
    };
    for (const auto& c : cases) {
        state(c.availability);
        const std::string said = detail(SystemTranslationClient::translate("おはよう", "ja", "en", nullptr));
        EXPECT_EQ(said, "failed: " + c.detail);
        EXPECT_NE(said.find("on-device"), std::string::npos) << said;
        EXPECT_EQ(said.find("not available on this system"), std::string::npos);
    }
    state(Model::available);
    EXPECT_EQ(detail(SystemTranslationClient::translate("नमस्ते", "hi", "en", nullptr)),
              "failed: " + L10n::localized("dictation.error.translation.model.pairUnsupported",
                                           {Config::languageNameInInterface("hi"), Config::languageNameInInterface("en")}));
    EXPECT_TRUE(model->script->sessions.empty());
}

TEST_F(SystemTranslationTest, AModelErrorATimeOutAndACancellationEachEndTheWait) {
    answer(LanguageModelError{LanguageModelErrorKind::concurrentRequests, "busy"});
    EXPECT_EQ(detail(SystemTranslationClient::translate("はい", "ja", "en", nullptr)),
              "failed: " + L10n::localized("dictation.error.appleIntelligence.busy"));

    answer(std::nullopt);  // never answers
    EXPECT_EQ(detail(SystemTranslationClient::translate("はい", "ja", "en", nullptr, 1)),
              "failed: " + L10n::localized("dictation.error.translation.timedOut.one", {"1"}));
    EXPECT_EQ(model->script->cancelled, 1);
    EXPECT_EQ(home.logLines().back(), "[ERROR] on-device translation timed out after 1s");

    auto early = std::make_shared<Transcriber::Cancellation>();
    early->cancel();
    answer(std::nullopt);
    EXPECT_EQ(detail(SystemTranslationClient::translate("はい", "ja", "en", early)), "failed: cancelled");
    EXPECT_EQ(model->script->cancelled, 2);

    auto later = std::make_shared<Transcriber::Cancellation>();
    std::thread canceller([&] {
        while (prompts() < 4) std::this_thread::yield();
        later->cancel();
    });
    EXPECT_EQ(detail(SystemTranslationClient::translate("はい", "ja", "en", later)), "failed: cancelled");
    canceller.join();
    EXPECT_EQ(home.logLines().back(), "[INFO] on-device translation: the wait was cancelled");
}

TEST_F(SystemTranslationTest, OneTranslationRunsAtATime) {
    answer(std::nullopt);  // the first waits until the second has been refused
    auto first = std::make_shared<Transcriber::Cancellation>();
    std::string second;
    std::thread other([&] {
        while (prompts() < 1) std::this_thread::yield();
        second = detail(SystemTranslationClient::translate("いいえ", "ja", "en", nullptr));
        first->cancel();
    });
    EXPECT_EQ(detail(SystemTranslationClient::translate("はい", "ja", "en", first)), "failed: cancelled");
    other.join();
    EXPECT_EQ(second, "failed: another on-device translation is already running");
    answer(std::string("Yes."));
    EXPECT_EQ(detail(SystemTranslationClient::translate("はい", "ja", "en", nullptr)), "translated: Yes.");
}

// The translator judges what the model wrote: a preamble and wrapping quotes go, an empty or
// composed reply keeps the dictation as spoken with the reason.
TEST_F(SystemTranslationTest, TheTranslatorCleansAndGuardsTheModelsReply) {
    Config config;
    config.spokenLanguage = "ja";
    config.outputLanguage = "en";
    SystemTranslator translator;
    answer(std::string("Here is the translation:\n\n\"Could you review it tomorrow?\""));
    EXPECT_EQ(translator.translateOrFallback("明日レビューしてもらえますか", config, nullptr).text, "Could you review it tomorrow?");
    answer(std::string("  "));
    Translator::Result empty = translator.translateOrFallback("はい", config, nullptr);
    EXPECT_EQ(empty.text, "はい");
    EXPECT_EQ(empty.failure->key, "dictation.driftGuard.translationEmpty");
    answer(std::string("# Help\nSure."));
    Translator::Result composed = translator.translateOrFallback("手伝って", config, nullptr);
    EXPECT_EQ(composed.text, "手伝って");
    EXPECT_EQ(composed.failure->key, "dictation.driftGuard.translationComposedReply");

    state(Model::notDownloaded);
    Translator::Result missing = translator.translateOrFallback("はい", config, nullptr);
    EXPECT_EQ(missing.text, "はい");
    EXPECT_EQ(missing.failure->logged, "translation failed: " + L10n::localized("dictation.error.translation.model.notDownloaded"));
    EXPECT_EQ(home.logLines().back(),
              "[ERROR] system translation failed: " + L10n::localized("dictation.error.translation.model.notDownloaded"));
}

TEST_F(SystemTranslationTest, ThePairsStatusFollowsTheModelAndItsLanguages) {
    const struct {
        const char *source, *target;
        Model availability;
        std::optional<Status> status;
    } cases[] = {
        {"ja", "en", Model::available, Status::installed},
        {"ja_JP", "zh-Hant", Model::available, Status::installed},
        {"ja", "en", Model::notDownloaded, Status::needsDownload},
        {"ja", "en", Model::downloading, Status::needsDownload},
        {"ja", "en", Model::unsupported, Status::unsupported},
        {"ja", "en", Model::failedToLoad, std::nullopt},
        {"ja", "en", Model::other, std::nullopt},
        {"ja", "hi", Model::available, Status::unsupported},
        {"uk", "en", Model::notDownloaded, Status::unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslationLanguages::status(c.source, c.target, c.availability), c.status) << c.source << " > " << c.target;

    ManualMainQueue main;
    std::vector<std::optional<Status>> answers;
    state(Model::notDownloaded);
    TranslationLanguages::check("ja", "fr", main, [&](std::optional<Status> s) { answers.push_back(s); });
    EXPECT_EQ(TranslationLanguages::cached("ja", "fr"), Status::needsDownload);
    state(Model::available);
    TranslationLanguages::check("ja", "fr", main);  // the dictation service warms the cache
    EXPECT_EQ(TranslationLanguages::cached("ja", "fr"), Status::installed);
    state(Model::failedToLoad);
    TranslationLanguages::check("ja", "fr", main);
    EXPECT_EQ(TranslationLanguages::cached("ja", "fr"), std::nullopt);
    TranslationLanguages::check("ja", "ja-JP", main, [&](std::optional<Status> s) { answers.push_back(s); });
    main.runPending();
    EXPECT_EQ(answers, (std::vector<std::optional<Status>>{Status::needsDownload, std::nullopt}));
    EXPECT_EQ(home.logLines().back(), "[INFO] translation languages: ja \u2192 fr is unknown");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
