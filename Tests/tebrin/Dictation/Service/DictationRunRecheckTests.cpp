// A dictation of the platform recogniser whose question recheck runs with the bundled whisper,
// resident or through whisper-cli, as the dictation run starts it early and then begins it.
#include "tebrin/Dictation/Service/DictationRun.h"

#include "../Recognition/RecheckHome.h"
#include "Platform/fake/FakeSpeechRecognizer.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Recognition/WhisperLibrary.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace QuestionRecheckRun;
using test::hearingModel;
using test::RecheckHome;
using Clock = std::chrono::steady_clock;

// The real recheck with a deadline a busy machine cannot miss; it notes the one the run asked for.
struct WithRoomyDeadline final : QuestionRechecker {
    // Does all the real work, so the test sees a genuine recheck; only the deadlines differ.
    std::shared_ptr<QuestionRecheckRunner> real;
    // Both startEarly and begin add to it, so its order is the order of the calls.
    std::vector<double> asked;
    explicit WithRoomyDeadline(std::shared_ptr<QuestionRecheckRunner> runner) : real(std::move(runner)) {}
    bool isJapanese(const std::string& language, const std::optional<std::string>& code) override {
        return real->isJapanese(language, code);
    }
    std::optional<std::string> modelPath(const Config& config) override { return real->modelPath(config); }
    std::shared_ptr<QuestionRecheckPass> startEarly(const fs::path& wav, const std::string& cli, const std::string& model,
                                                    const Config& config, double deadline) override {
        // The run's own deadline is noted before 60 is passed on in its place. The test can thus
        // check the value without depending on the machine's speed.
        asked.push_back(deadline);
        return real->startEarly(wav, cli, model, config, 60);
    }
    std::shared_ptr<QuestionRecheckPass> begin(const TranscriptResult& recognized, const fs::path& wav,
                                               const Config& config, const std::string& backend, bool translates,
                                               std::shared_ptr<QuestionRecheckPass> early, double deadline) override {
        asked.push_back(deadline);
        // The early pass is handed on, so that the real recheck can use the head start.
        return real->begin(recognized, wav, config, backend, translates, std::move(early), 60);
    }
    bool secondListenerEnabled() override { return real->secondListenerEnabled(); }
};

// The platform recogniser is scripted to hear 明日行く and the model to hear 行きますか？. The result keeps
// the recogniser's words and takes over only the question mark: 明日行く？. The test goes through this
// twice, with the resident engine and with the command-line tool.
TEST(QuestionRecheckRun, ADictationOfThePlatformRecogniserEndsInTheQuestionWhisperHeard) {
    RecheckHome home;
    // The clip is silent, since the words come from the script and the model.
    const fs::path wav = home.silence(1.5);
    // The tool used in the second round, where the resident engine cannot be.
    home.config.whisperCLI = home.cli.string();
    auto speech = std::make_shared<FakeSpeechRecognizer>();
    speech->installedSpeech = {{"ja-JP", "ja"}};
    speech->installedDictation = {{"ja-JP", "ja"}};
    speech->script.results = {{"明日行く", true}};
    const fs::path model = hearingModel("行きますか？");
    // The resident whisper with the model loaded at recording start, and one whose library failed.
    ResidentWhisper resident(std::make_unique<WhisperLibrary>(test::builtWhisperCLI().parent_path()), 60);
    // The folder does not exist, so loading fails and the engine ends up unusable.
    ResidentWhisper unusable(std::make_unique<WhisperLibrary>(home.domain.dir() / "no-library"), 60);
    for (ResidentWhisper* engine : {&resident, &unusable}) {
        engine->preload(model.string());
        // Loading goes on in the background. Both engines must reach a final state first, or the
        // run could meet one that is still loading and the route taken would depend on timing.
        engine->waitFor([](const ResidentWhisper::Published& p) {
            return p.kind == ResidentWhisper::Published::Kind::loaded ||
                   p.kind == ResidentWhisper::Published::Kind::unusable;
        }, Clock::now() + std::chrono::seconds(30));
    }
    for (auto [engine, name] : {std::pair{&resident, "resident"}, std::pair{&unusable, "cli"}}) {
        auto recheck = std::make_shared<WithRoomyDeadline>(std::make_shared<QuestionRecheckRunner>(
            Engines{engine, speech}, [] { return std::optional<std::string>("ja"); }, [] { return std::nullopt; },
            [model](const Config&) { return std::optional(model.string()); }));
        // Starts from the standard neighbours and swaps only the recogniser and the recheck, so
        // the rest of the run is the usual one.
        DictationRun::Neighbours with = DictationRun::standardNeighbours();
        with.speech = speech;
        with.recheck = recheck;
        std::vector<std::string> recognized;
        auto plan = TranscriptPostProcessPlan::plan(DictationMode::fast, TranscriptCompletion::complete());
        home.info();
        // The call returns once the dictation is over, so the collected texts and deadlines are
        // read right after it without a wait.
        DictationRun::run(wav, home.config, Replacer{}, "", RecordingStopReason::manual, plan, "", "",
                          std::make_shared<Transcriber::Cancellation>(), false, nullptr,
                          [&](const TranscriptResult& r) { recognized.push_back(r.text); }, nullptr, nullptr, nullptr,
                          with);
        // A single entry: the callback gets the rechecked text once and not the plain text before
        // it.
        EXPECT_EQ(recognized, std::vector<std::string>{"明日行く？"}) << name;
        EXPECT_EQ(recheck->asked, (std::vector<double>{2.5, 2.5})) << name;  // the early start, then begin
        const std::string line = home.summary();
        EXPECT_TRUE(line.starts_with("question recheck: whisper=? applied, ")) << line;
        // Both rounds give the same text, so only this line tells which engine did the work. The
        // match stops before the length of the head start, which varies.
        EXPECT_NE(line.find(std::string(" (") + name + ", clip whole, head start "), std::string::npos) << line;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
