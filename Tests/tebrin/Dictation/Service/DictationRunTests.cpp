// One dictation run against a stand-in whisper-cli written by the test (or the fake platform
// recogniser) and fakes of the later stages, each noting what it was asked.
#include "tebrin/Dictation/Service/DictationRun.h"

#include "FakeTranscriptRules.h"
#include "Platform/fake/FakeSpeechRecognizer.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Brindlex/ServerDictation.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Dictation/Translation/Translator.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Reason = RecordingStopReason;
using Ending = RecognitionRoutingDecision::Ending;
using DictationRun::Outcome;
using DictationRun::Step;
using Stage = DictationPostProcess::Stage;

struct FakeFormatter final : Formatter {
    Strings calls;
    std::function<void()> during = [] {};
    std::optional<std::string> flash = "formatted flash";
    std::string firstRequestPrompt(const std::string& prompt, const Config&) override { return "first: " + prompt; }
    std::optional<std::string> rewarm(const std::string& prompt) override {
        calls.push_back("rewarm " + prompt);
        return "made now";
    }
    Result formatOrFallback(const std::string& text, const Config&, const std::string& prompt, bool translating,
                            const std::shared_ptr<Transcriber::Cancellation>&) override {
        calls.push_back("format " + text + " / " + prompt + (translating ? " translating" : ""));
        during();
        return {text + "F", "format warning", flash};
    }
};

struct FakeTranslator final : Translator {
    Strings calls;
    std::function<void()> during = [] {};
    std::optional<std::string> flash;
    Result translateOrFallback(const std::string& text, const Config&,
                               const std::shared_ptr<Transcriber::Cancellation>&) override {
        calls.push_back("translate " + text);
        during();
        return {text + "T", std::nullopt, flash};
    }
};

struct FakePass final : QuestionRecheckPass {
    Strings& calls;
    std::function<void()> during = [] {};
    explicit FakePass(Strings& calls) : calls(calls) {}
    Finished finish(const std::string& text, const std::shared_ptr<Transcriber::Cancellation>&, bool listens) override {
        calls.push_back(std::string("finish ") + (listens ? "listening" : "alone"));
        during();
        return {text + "？", QuestionRecheck::Outcome::of(QuestionRecheck::Outcome::Kind::questionApplied), 0};
    }
    void cancel() override { calls.push_back("cancel"); }
    std::optional<int64_t> abandon(bool quietly) override {
        calls.push_back(quietly ? "abandon quietly" : "abandon");
        return 0;
    }
};

struct FakeRecheck final : QuestionRechecker {
    Strings calls;
    std::optional<std::string> model = "/models/ggml-recheck.bin";
    bool rechecks = true;
    std::shared_ptr<FakePass> pass = std::make_shared<FakePass>(calls);
    bool isJapanese(const std::string& language, const std::optional<std::string>&) override { return language == "ja"; }
    std::optional<std::string> modelPath(const Config&) override { return model; }
    std::shared_ptr<QuestionRecheckPass> startEarly(const fs::path&, const std::string&, const std::string& model,
                                                    const Config&, double deadline) override {
        calls.push_back("early " + model + " " + std::to_string(deadline));
        return pass;
    }
    std::shared_ptr<QuestionRecheckPass> begin(const TranscriptResult& recognized, const fs::path&, const Config&,
                                               const std::string& backend, bool, std::shared_ptr<QuestionRecheckPass> early,
                                               double) override {
        calls.push_back("begin " + recognized.text + " " + backend + (early ? " with early" : ""));
        return rechecks && backend == "apple" ? pass : nullptr;  // whisper's own text is not rechecked
    }
    bool secondListenerEnabled() override { return true; }
};

struct FakeServer final : ServerDictation {
    Strings calls;
    ServerRoutingPlan routing;
    std::optional<ServerJob> job = ServerJob{};
    std::vector<ServerStep> steps;
    ServerRoutingPlan plan(const Config&, bool usable, const TranscriptPostProcessPlan&) override {
        return usable ? routing : ServerRoutingPlan{};
    }
    Outcome runFromAudio(const fs::path&, const ServerRoutingPlan&, const TranscriptPostProcessPlan&, const Replacer&,
                         Reason, const ServerEnvironment& env,
                         const std::function<void(const TranscriptResult&)>&) override {
        calls.push_back("audio");
        env.onAwaitingServer(true);
        env.onStage(Stage::formatting);
        env.onAwaitingServer(false);
        return Outcome::transcript({{"はい。", TranscriptCompletion::complete(), 1}, "はい。", {"はい。", {}, {}, {}, {}}});
    }
    std::optional<ServerJob> makeJob(const Config&, const ServerRoutingPlan&, const std::string&) override { return job; }
    ServerStepsOutcome runSteps(const std::vector<ServerStep>& planned, const std::string& text, const ServerNotes&,
                                const ServerJob&, const ServerEnvironment&) override {
        steps = planned;
        calls.push_back("steps " + text);
        return ServerStepsFinished{text + "S", {"server warning", std::nullopt, std::nullopt}};
    }
};

// The log is the first test home's for the whole process: a table of cases shares one home, each
// case in a folder of its own.
struct RunHome {
    std::shared_ptr<test::SettingsTestDomain> home;
    test::SettingsTestDomain& domain = *home;
    fs::path dir = domain.dir() / ("case-" + std::to_string(nextCase()));
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", (domain.dir() / "runtime").string()};
    fs::path program = dir / "bin/whisper-cli";
    fs::path wav = dir / "rec.wav";
    Config config;
    std::shared_ptr<Transcriber::Cancellation> token = std::make_shared<Transcriber::Cancellation>();
    std::shared_ptr<FakeSpeechRecognizer> speech = std::make_shared<FakeSpeechRecognizer>();
    std::shared_ptr<test::FakeTranscriptRules> rules = std::make_shared<test::FakeTranscriptRules>();
    std::shared_ptr<FakeFormatter> formatter = std::make_shared<FakeFormatter>();
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    std::shared_ptr<FakeRecheck> recheck = std::make_shared<FakeRecheck>();
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::optional<std::string> voiceEdit;
    DictationRun::Neighbours with{speech, server, recheck, rules, formatter, translator,
                                  [] { return std::optional<std::string>("ja"); }, [this] { return voiceEdit; }, nullptr};
    std::shared_ptr<ScreenContext::Pending> screen;
    bool serverUsable = false;
    Strings steps, stages, recognized;
    std::vector<bool> awaiting;

    // The stand-in whisper-cli writes `text` as its transcript (or runs `body` when given).
    explicit RunHome(const std::string& text = "こんにちは", const std::string& body = "",
                     std::shared_ptr<test::SettingsTestDomain> shared = nullptr)
        : home(shared ? shared : std::make_shared<test::SettingsTestDomain>()) {
        fs::create_directories(program.parent_path());
        test::writeFile(domain.dir() / "model.bin", "weights");
        test::writeFile(program, "#!/bin/sh\nout=; prev=\n"
                                 "for a in \"$@\"; do [ \"$prev\" = -of ] && out=$a.txt; prev=$a; done\n"
                                 "echo run >> \"$(dirname \"$0\")/calls\"\n" +
                                     (body.empty() ? "printf '%s' '" + text + "' > \"$out\"" : body) + "\n");
        fs::permissions(program, fs::perms::owner_all);
        Recorder::writeWAV(std::vector<int16_t>(16000), 16000, wav);
        config.whisperCLI = program.string();
        config.whisperModel = (domain.dir() / "model.bin").string();
        config.recognitionBackend = "whisper";
        config.spokenLanguage = "ja";
        config.formatBackend = "apple";
        speech->installedSpeech = {{"ja-JP", "ja"}};
        speech->installedDictation = {{"ja-JP", "ja"}};
        speech->script.results = {{"元気です", true}};
        rules->loneWord = [](const std::string&, bool, const std::string&) { return false; };
    }
    static int nextCase() {
        static int count = 0;
        return ++count;
    }
    // The info lines of the run, without the recognisers' own.
    Strings info() {
        Strings lines = domain.newMessages("INFO");
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("transcribed "); });
        return lines;
    }
    int whisperRuns() const {
        std::string calls = test::readFile(program.parent_path() / "calls");
        return int(std::count(calls.begin(), calls.end(), '\n'));
    }

    Outcome run(DictationMode mode, Reason reason = Reason::manual, const DictationRun::Neighbours* neighbours = nullptr) {
        domain.newLines();
        auto plan = TranscriptPostProcessPlan::plan(mode, TranscriptCompletion::of(reason));
        return DictationRun::run(
            wav, config, Replacer{}, "語彙", reason, plan, "the prompt", "the translate prompt", token, serverUsable,
            screen, [this](const TranscriptResult& r) { recognized.push_back(r.text); },
            [this](Stage s) { stages.push_back(s == Stage::formatting ? "formatting" : "translating"); },
            [this](bool waiting) { awaiting.push_back(waiting); },
            [this](Step s) { steps.push_back(std::string(DictationRun::rawValue(s))); }, neighbours ? *neighbours : with);
    }
};

TEST(DictationRunStep, NamesAndTheSharedBox) {
    for (Step step : {Step::recognition, Step::recheck, Step::formatting, Step::translating, Step::server, Step::finishing})
        EXPECT_EQ(DictationRun::parseStep(DictationRun::rawValue(step)), step);
    EXPECT_EQ(DictationRun::rawValue(Step::translating), "translating");
    for (const char* other : {"Recognition", "finished", "", "recognition "})
        EXPECT_EQ(DictationRun::parseStep(other), std::nullopt) << other;

    DictationRun::StepBox box;
    EXPECT_EQ(box.current(), Step::recognition);
    std::thread writer([&] { box.set(Step::formatting); });
    writer.join();
    EXPECT_EQ(box.current(), Step::formatting);
}

TEST(DictationRun, WithTheStandInsTheRecognisedTextPassesThroughAndSaysWhatWasNotDone) {
    RunHome home;
    // What the running program has: the desktop's recogniser (none, so "apple" is whisper), the
    // on-device language model (its file not downloaded) and the desktop's translation service (none).
    home.config.recognitionBackend = "apple";
    home.config.outputLanguage = "fr";
    home.screen = std::make_shared<ScreenContext::Pending>();
    DictationRun::Neighbours standard = DictationRun::standardNeighbours();
    Outcome out = home.run(DictationMode::translate, Reason::manual, &standard);
    ASSERT_NE(out.transcript(), nullptr);
    const auto& t = *out.transcript();
    EXPECT_EQ(t.recognized.text, "こんにちは");
    EXPECT_EQ(t.recognized.completion, TranscriptCompletion::complete());
    EXPECT_EQ(t.replaced, "こんにちは");
    EXPECT_EQ(t.processed.text, "こんにちは");
    // The on-device model formats by default; its file is not downloaded yet, which the user is told once.
    EXPECT_EQ(t.processed.warning, L10n::english("dictation.error.appleIntelligence.notDownloaded"));
    EXPECT_EQ(t.processed.flash, L10n::localized("dictation.flash.appleIntelligenceUnavailable.notDownloaded"));
    ASSERT_TRUE(t.processed.translationFailure);
    EXPECT_EQ(t.processed.translationFailure->key, "dictation.error.translation.failed");
    EXPECT_EQ(t.processed.translationFailure->logged,
              "translation failed: " + L10n::localized("dictation.error.translation.model.notDownloaded"));
    EXPECT_EQ(t.processed.recognizedText, std::nullopt);
    EXPECT_EQ(home.whisperRuns(), 1);
    EXPECT_EQ(home.steps, (Strings{"recognition", "formatting", "translating"}));
    EXPECT_EQ(home.stages, (Strings{"formatting", "translating"}));
    EXPECT_EQ(home.recognized, Strings{"こんにちは"});
    EXPECT_TRUE(home.awaiting.empty());
}

TEST(DictationRun, TheFailureRuleChoosesTheFlashAndKeepsTheError) {
    using Kind = Transcriber::TranscriberError::Kind;
    struct Case {
        const char* name;
        std::function<void(RunHome&)> setUp;
        const char* flashKey;  // none: cancelled
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {"model missing", [](RunHome& h) { h.config.whisperModel = (h.dir / "absent.bin").string(); },
         "dictation.flash.whisperModelMissing", Kind::modelMissing},
        {"whisper exits", [](RunHome& h) { test::writeFile(h.program, "#!/bin/sh\nexit 3\n"); },
         "dictation.flash.whisperError", Kind::exited},
        {"platform fails", [](RunHome& h) {
             h.config.recognitionBackend = "apple";
             h.speech->script.analyzeFailure = SpeechFailure{"the analyzer broke", false};
         }, "dictation.flash.recognitionError", std::nullopt},
        {"cancelled", [](RunHome& h) { h.token->cancel(); }, nullptr, std::nullopt},
    };
    auto shared = std::make_shared<test::SettingsTestDomain>();
    for (const Case& c : cases) {
        RunHome home("こんにちは", "", shared);
        c.setUp(home);
        Outcome out = home.run(DictationMode::fast);
        ASSERT_NE(out.ended(), nullptr) << c.name;
        const auto& ended = *out.ended();
        if (!c.flashKey) {
            EXPECT_EQ(ended.ending, Ending::cancelled());
            EXPECT_FALSE(ended.error);
            EXPECT_EQ(home.info(), Strings{"processing cancelled"});
            continue;
        }
        EXPECT_EQ(ended.ending, Ending::failed(L10n::localized(c.flashKey))) << c.name;
        ASSERT_TRUE(ended.error) << c.name;
        if (c.kind) {
            EXPECT_EQ(std::get<Transcriber::TranscriberError>(*ended.error).kind, *c.kind) << c.name;
        }
        EXPECT_EQ(home.domain.newErrors(), Strings{"transcription failed: " + DictationRun::describe(*ended.error)}) << c.name;
        EXPECT_TRUE(home.rules->calls.empty()) << c.name;
    }
}

TEST(DictationRun, PlatformRecognitionGivesTheTextWithItsCompletion) {
    RunHome home;
    home.config.recognitionBackend = "apple";
    home.config.questionRecheckWhisper = false;
    Outcome out = home.run(DictationMode::fast, Reason::audioConfigurationChanged);
    ASSERT_NE(out.transcript(), nullptr);
    EXPECT_FALSE(out.transcript()->recognized.text.empty());
    EXPECT_EQ(out.transcript()->recognized.completion, TranscriptCompletion::incomplete(Reason::audioConfigurationChanged));
    EXPECT_EQ(home.whisperRuns(), 0);
}

TEST(DictationRun, BlankRecognitionIsNothingTranscribed) {
    RunHome home("  \n ");
    Outcome out = home.run(DictationMode::format);
    ASSERT_NE(out.ended(), nullptr);
    EXPECT_EQ(out.ended()->ending, Ending::nothingTranscribed());
    EXPECT_FALSE(out.ended()->error);
    EXPECT_TRUE(home.rules->calls.empty());
    EXPECT_TRUE(home.recognized.empty());
}

TEST(DictationRun, CancellingBetweenStagesEndsTheRunWithItsLine) {
    struct Case {
        const char* line;
        std::function<void(RunHome&)> setUp;
        DictationMode mode;
    };
    const Case cases[] = {
        {"processing cancelled during the question recheck; nothing inserted",
         [](RunHome& h) {
             h.config.recognitionBackend = "apple";
             h.recheck->pass->during = [&h] { h.token->cancel(); };
         }, DictationMode::format},
        {"processing cancelled during formatting; nothing inserted",
         [](RunHome& h) { h.formatter->during = [&h] { h.token->cancel(); }; }, DictationMode::format},
        {"processing cancelled during translation; nothing inserted",
         [](RunHome& h) { h.translator->during = [&h] { h.token->cancel(); }; }, DictationMode::translate},
    };
    auto shared = std::make_shared<test::SettingsTestDomain>();
    for (const Case& c : cases) {
        RunHome home("こんにちは", "", shared);
        c.setUp(home);
        Outcome out = home.run(c.mode);
        ASSERT_NE(out.ended(), nullptr) << c.line;
        EXPECT_EQ(out.ended()->ending, Ending::cancelled()) << c.line;
        EXPECT_FALSE(out.ended()->error);
        Strings info = home.info();
        EXPECT_NE(std::find(info.begin(), info.end(), c.line), info.end()) << c.line;
    }
}

TEST(DictationRun, ACutOffRecordingIsNotFormattedAndCarriesThePlansWarning) {
    RunHome home;
    auto plan = TranscriptPostProcessPlan::plan(DictationMode::format, TranscriptCompletion::incomplete(Reason::maxDurationReached));
    Outcome out = home.run(DictationMode::format, Reason::maxDurationReached);
    ASSERT_NE(out.transcript(), nullptr);
    EXPECT_EQ(out.transcript()->processed.text, "こんにちは");
    EXPECT_EQ(out.transcript()->processed.warning, plan.warning->logged);
    EXPECT_EQ(out.transcript()->processed.flash, plan.flash);
    EXPECT_FALSE(out.transcript()->processed.translationFailure);
    Strings warnings = home.domain.newMessages("WARN");
    // The stand-in reads no prompt file, which is said once for it: not this test's concern.
    std::erase_if(warnings, [](const std::string& line) { return line.find("cannot read its prompt from a file") != std::string::npos; });
    EXPECT_EQ(warnings, Strings{"post-processing skipped: " + plan.warning->logged});
    EXPECT_TRUE(home.formatter->calls.empty());

    plan = TranscriptPostProcessPlan::plan(DictationMode::translate, TranscriptCompletion::incomplete(Reason::maxDurationReached));
    out = home.run(DictationMode::translate, Reason::maxDurationReached);
    EXPECT_EQ(out.transcript()->processed.translationFailure, plan.warning);
    EXPECT_EQ(out.transcript()->processed.warning, std::nullopt);
    EXPECT_TRUE(home.translator->calls.empty());
}

TEST(DictationRun, FormattingKnowsATranslationFollowsAndTheTranslatorsFlashWins) {
    RunHome home;
    Outcome out = home.run(DictationMode::translate);
    EXPECT_EQ(home.formatter->calls, (Strings{"rewarm first: the prompt", "format こんにちは / the prompt translating"}));
    EXPECT_EQ(home.translator->calls, Strings{"translate こんにちはF"});
    EXPECT_EQ(out.transcript()->processed.text, "こんにちはFT");
    EXPECT_EQ(out.transcript()->processed.flash, "formatted flash");  // the translator gave none
    EXPECT_EQ(out.transcript()->processed.warning, "format warning");
    EXPECT_EQ(home.info(), Strings{"apple: formatting session prewarmed again (made now)"});

    home.translator->flash = "translated flash";
    EXPECT_EQ(home.run(DictationMode::translate).transcript()->processed.flash, "translated flash");

    // No warm-up for another backend or while a voice edit is dictated.
    home.formatter->calls.clear();
    home.config.formatBackend = "openai";
    home.run(DictationMode::format);
    home.config.formatBackend = "apple";
    home.voiceEdit = "前後";
    home.run(DictationMode::format);
    EXPECT_EQ(home.formatter->calls, (Strings{"format こんにちは / the prompt", "format こんにちは / the prompt"}));
}

TEST(DictationRun, TextRulesFollowSpokenPunctuationAndReadTheScreenOnlyWhenAsked) {
    RunHome home;
    home.rules->punctuation = [](const std::string& text) { return text + "。"; };
    int asked = 0;
    std::optional<std::string> seen;
    home.rules->circled = [&](const std::string& text, const TranscriptRules::ContextProvider& context) {
        ++asked;
        seen = context();
        return TranscriptRules::CircledMend{"①" + text, 1, "screen"};
    };
    home.screen = std::make_shared<ScreenContext::Pending>();
    Outcome out = home.run(DictationMode::fast);
    EXPECT_EQ(out.transcript()->replaced, "①こんにちは。");
    EXPECT_EQ(seen, std::nullopt);  // the read had not finished
    EXPECT_EQ(home.info(), (Strings{"screen context: not used (the read had not finished)",
                                                        "circled numbers: 1 written as ① (beside one in the screen)"}));
    home.screen->finish("① 前の行");
    home.run(DictationMode::fast);
    EXPECT_EQ(seen, "① 前の行");

    home.config.spokenPunctuation = false;
    home.rules->calls.clear();
    out = home.run(DictationMode::fast);
    EXPECT_EQ(out.transcript()->replaced, "こんにちは");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(home.rules->calls, Strings{"applies ja こんにちは"});  // only the last layer's question
}

TEST(DictationRun, TheEarlyRecheckStartsOnlyWhenEveryConditionHolds) {
    struct Case {
        const char* name;
        std::function<void(RunHome&)> change;
        Reason reason = Reason::manual;
        DictationMode mode = DictationMode::fast;
    };
    const Case refusals[] = {
        {"setting off", [](RunHome& h) { h.config.questionRecheckWhisper = false; }},
        {"whisper backend", [](RunHome& h) { h.config.recognitionBackend = "whisper"; }},
        {"not Japanese", [](RunHome& h) { h.config.spokenLanguage = "en"; }},
        {"cut off", [](RunHome&) {}, Reason::maxDurationReached},
        {"translated", [](RunHome&) {}, Reason::manual, DictationMode::translate},
        {"voice edit", [](RunHome& h) { h.voiceEdit = "前後"; }},
        {"no model", [](RunHome& h) { h.recheck->model.reset(); }},
        // "No whisper-cli" cannot be arranged here: the build bundles one beside the program, which
        // detection falls back to (the detection tests cover that order).
    };
    auto shared = std::make_shared<test::SettingsTestDomain>();
    for (const Case& c : refusals) {
        RunHome home("こんにちは", "", shared);
        home.config.recognitionBackend = "apple";
        c.change(home);
        home.run(c.mode, c.reason);
        for (const std::string& call : home.recheck->calls) EXPECT_FALSE(call.starts_with("early")) << c.name;
    }

    RunHome home;
    home.config.recognitionBackend = "apple";
    Outcome out = home.run(DictationMode::fast, Reason::silenceAfterSpeech);
    EXPECT_EQ(home.recheck->calls, (Strings{"early /models/ggml-recheck.bin 2.500000", "begin 元気です apple with early",
                                            "finish listening", "abandon"}));
    EXPECT_EQ(out.transcript()->recognized.text, "元気です？");
    EXPECT_EQ(home.recognized, Strings{"元気です？"});
    EXPECT_EQ(home.steps, (Strings{"recognition", "recheck"}));

    // A recheck that is not wanted after all ends the run as heard; a cancelled run cancels it.
    home.recheck->calls.clear();
    home.recheck->rechecks = false;
    out = home.run(DictationMode::fast);
    EXPECT_EQ(out.transcript()->recognized.text, "元気です");
    home.recheck->rechecks = true;
    home.recheck->calls.clear();
    home.recheck->pass->during = [&] { home.token->cancel(); };
    home.run(DictationMode::fast);
    EXPECT_EQ(home.recheck->calls, (Strings{"early /models/ggml-recheck.bin 2.500000", "begin 元気です apple with early",
                                            "finish listening", "cancel", "abandon"}));
}

TEST(DictationRun, ServerRecognitionSkipsEverythingLocalButTheLastLayer) {
    RunHome home;
    home.serverUsable = true;
    home.server->routing = {true, true, false, ServerLanguage::ja, false};
    home.rules->loneWord = [](const std::string&, bool, const std::string&) { return true; };
    home.rules->after = [](const std::string& text, const std::string&, bool) {
        return TranscriptRules::AfterFormatting{text.substr(0, text.size() - 3), false};
    };
    Outcome out = home.run(DictationMode::format);
    EXPECT_EQ(home.server->calls, Strings{"audio"});
    EXPECT_EQ(home.whisperRuns(), 0);
    EXPECT_TRUE(home.formatter->calls.empty());
    EXPECT_EQ(out.transcript()->processed.text, "はい");  // through the last layer
    EXPECT_EQ(home.steps, (Strings{"recognition", "server", "formatting"}));
    EXPECT_EQ(home.awaiting, (std::vector<bool>{true, false}));
    EXPECT_EQ(home.stages, Strings{"formatting"});
    for (const std::string& call : home.rules->calls) EXPECT_FALSE(call.starts_with("punctuation")) << call;
}

TEST(DictationRun, ServerPostProcessingAfterLocalRecognition) {
    RunHome home;
    home.serverUsable = true;
    home.server->routing = {false, true, false, ServerLanguage::ja, false};
    Outcome out = home.run(DictationMode::translate);
    EXPECT_EQ(home.whisperRuns(), 1);
    EXPECT_EQ(home.server->steps, (std::vector<ServerStep>{{ServerStep::Kind::server, true, false},
                                                           {ServerStep::Kind::localTranslate, false, false}}));
    EXPECT_EQ(out.transcript()->processed.text, "こんにちはS");
    EXPECT_EQ(out.transcript()->processed.warning, "server warning");
    EXPECT_TRUE(home.formatter->calls.empty());  // neither formatted nor warmed up here

    home.server->job.reset();
    out = home.run(DictationMode::translate);
    ASSERT_NE(out.ended(), nullptr);
    EXPECT_EQ(out.ended()->ending, Ending::failed(L10n::localized("dictation.flash.recognitionError")));
    EXPECT_FALSE(out.ended()->error);

    // A language the service does not take keeps the whole dictation here, said once.
    home.server->routing = {false, false, false, std::nullopt, true};
    out = home.run(DictationMode::fast);
    EXPECT_EQ(out.transcript()->processed.text, "こんにちは");
    EXPECT_EQ(home.info(),
              Strings{"varnoli-server: the spoken language is neither ja nor en, which the server does not take — this "
                      "dictation stays on this computer"});
}

TEST(ServerRouting, AddMergesOnlyIntoAPrecedingServerStep) {
    using K = ServerStep::Kind;
    struct Case {
        bool formatOnServer, translateOnServer, formats, translates;
        std::vector<ServerStep> steps;
    };
    const Case cases[] = {
        {true, true, false, false, {}},
        {true, true, true, true, {{K::server, true, true}}},
        {true, false, true, true, {{K::server, true, false}, {K::localTranslate, false, false}}},
        {false, true, true, true, {{K::localFormat, false, false}, {K::server, false, true}}},
        {false, false, true, true, {{K::localFormat, false, false}, {K::localTranslate, false, false}}},
        {true, true, false, true, {{K::server, false, true}}},
    };
    for (const Case& c : cases) {
        std::vector<ServerStep> steps;
        if (c.formats) ServerRouting::add(steps, c.formatOnServer, true);
        if (c.translates) ServerRouting::add(steps, c.translateOnServer, false);
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
