// The running program's dictation run as the service asks for it: the request's fields reach the
// recogniser, progress reaches the service's step box, and the outcome comes back whole.
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"

#include "DictationServiceFixture.h"
#include "FakeTranscriptRules.h"
#include "../Recognition/PageCache.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

struct RunRequest {
    test::TempDir dir;
    fs::path cli = dir / "whisper-cli";
    DictationRunRequest request;
    std::vector<std::string> steps;

    // The stand-in whisper-cli notes its arguments, one a line, and writes `text` as the transcript.
    explicit RunRequest(const std::string& text) {
        test::writeFile(cli, "#!/bin/sh\nout=; prev=\n"
                             "for a in \"$@\"; do echo \"$a\" >> \"$(dirname \"$0\")/arguments\"; "
                             "[ \"$prev\" = -of ] && out=$a.txt; prev=$a; done\n"
                             "printf '%s' '" + text + "' > \"$out\"\n");
        fs::permissions(cli, fs::perms::owner_all);
        test::writeFile(dir / "model.bin", "weights");
        request.wav = dir / "rec.wav";
        Recorder::writeWAV(std::vector<int16_t>(16000), 16000, request.wav);
        request.config.whisperCLI = cli.string();
        request.config.whisperModel = (dir / "model.bin").string();
        request.config.recognitionBackend = "whisper";
        request.config.spokenLanguage = "en";
        request.vocab = "Kubernetes";
        request.plan = TranscriptPostProcessPlan::plan(DictationMode::fast, TranscriptCompletion::complete());
        request.cancellation = std::make_shared<Transcriber::Cancellation>();
        request.onStep = [this](DictationRun::Step step) { steps.emplace_back(DictationRun::rawValue(step)); };
    }
    std::string arguments() { return test::readFile(dir / "arguments"); }
};

TEST(DictationServiceEnvironment, TheRequestReachesTheRecogniser) {
    RunRequest run("Hello there.");
    const DictationRun::Outcome outcome = runDictation(run.request);
    const auto* transcript = outcome.transcript();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->recognized.text, "Hello there.");
    EXPECT_EQ(transcript->processed.text, "Hello there.");
    const std::string arguments = run.arguments();
    for (const std::string& pair : {"-f\n" + run.request.wav.string() + "\n", std::string("-l\nen\n")})
        EXPECT_NE(arguments.find(pair), std::string::npos) << pair << " in\n" << arguments;
    // The vocabulary goes to whisper-cli only in a private file, which this stand-in does not read.
    EXPECT_EQ(arguments.find("Kubernetes"), std::string::npos) << arguments;
    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.steps.front(), "recognition");
}

// The text read before the caret as the recording started is what the rules that ask for it see.
TEST(DictationServiceEnvironment, TheScreenContextOfTheRequestReachesTheRules) {
    RunRequest run("Milk");
    run.request.config.spokenPunctuation = true;
    auto rules = std::make_shared<test::FakeTranscriptRules>();
    std::vector<std::optional<std::string>> seen;
    rules->circled = [&](const std::string& text, const TranscriptRules::ContextProvider& context) {
        seen.push_back(context());
        return TranscriptRules::CircledMend{text, 0, {}};
    };
    DictationRun::Neighbours with = DictationRun::standardNeighbours();
    with.rules = rules;
    run.request.screenContext = std::make_shared<ScreenContext::Pending>();
    run.request.screenContext->finish("Item ①");
    ASSERT_TRUE(runDictation(run.request, with).transcript());
    run.request.screenContext.reset();
    ASSERT_TRUE(runDictation(run.request, with).transcript());
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"Item ①", std::nullopt}));
}

// The program keeps each language's replacer between dictations; a row edited between two
// dictations is what the second one is typed with.
TEST(DictationServiceEnvironment, AnEditedDictionaryTakesEffectOnTheNextDictation) {
    RunRequest run("I use kubernetes daily.");
    run.request.dictionary.entries = {{"Kubernetes", "kubernetes", true}};
    auto processed = [&run] {
        const DictationRun::Outcome outcome = runDictation(run.request);
        return outcome.transcript() ? outcome.transcript()->processed.text : "(no transcript)";
    };
    EXPECT_EQ(processed(), "I use Kubernetes daily.");
    EXPECT_EQ(processed(), "I use Kubernetes daily.");
    run.request.dictionary.entries = {{"K8s", "kubernetes", true}};
    EXPECT_EQ(processed(), "I use K8s daily.");
    run.request.dictionary.entries.front().enabled = false;
    EXPECT_EQ(processed(), "I use kubernetes daily.");
}

TEST(DictationServiceEnvironment, ACancelledRequestEndsWithoutText) {
    RunRequest run("never delivered");
    run.request.cancellation->cancel();
    const DictationRun::Outcome outcome = runDictation(run.request);
    ASSERT_TRUE(outcome.ended());
    EXPECT_EQ(outcome.ended()->ending.kind, RecognitionRoutingDecision::Ending::Kind::cancelled);
}

TEST(DictationServiceEnvironment, TheServiceDictatesAFileThroughTheRun) {
    RunRequest run("From the file.");
    ManualMainQueue queue;
    DictationService::Environment environment = standardDictationEnvironment(queue, nullptr);
    environment.reloadSettings = [&run] { return run.request.config; };
    environment.loadDictionary = [](const std::string&) { return DictionaryDocument{}; };
    environment.configFolder = [&run] { return run.dir.path(); };
    std::vector<std::string> recorderCalls;
    DictationService service(std::make_unique<test::FakeRecorder>(recorderCalls, run.dir.path()), environment);
    std::vector<std::string> texts;
    service.onTranscript = [&](const std::string& text, const auto&) { texts.push_back(text); };
    service.transcribeFile(run.request.wav, DictationMode::fast);
    ASSERT_TRUE(queue.runUntil([&] { return service.state == DictationService::State::idle; }, std::chrono::seconds(20)));
    EXPECT_EQ(texts, std::vector<std::string>{"From the file."});
    EXPECT_TRUE(fs::exists(run.request.wav)) << "a user's file is kept";
}

// The running program reads whisper-cli's model while the user speaks: a model that left the page
// cache is back in it before the stop key.
TEST(DictationServiceEnvironment, ARecordingReadsTheWhisperModelAhead) {
    RunRequest run("unused");
    const fs::path model = run.dir / "model.bin";
    if (!test::writeUncached(model, 3 * 1024 * 1024)) GTEST_SKIP() << "this file system keeps written files in the cache";
    ManualMainQueue queue;
    DictationService::Environment environment = standardDictationEnvironment(queue, nullptr);
    environment.reloadSettings = [&run] { return run.request.config; };
    std::vector<std::string> recorderCalls;
    DictationService service(std::make_unique<test::FakeRecorder>(recorderCalls, run.dir.path()), environment);

    run.request.config.recognitionBackend = "whisper";
    const ControlOutcome started = service.start(DictationMode::fast, true);
    ASSERT_EQ(started, ControlOutcome::with(ControlOutcome::Kind::started, DictationMode::fast));
    EXPECT_TRUE(test::eventually([&] { return test::cachedShare(model) == 1.0; })) << test::cachedShare(model);
    service.cancel();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
