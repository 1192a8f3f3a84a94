// Dictations through the dictation service of the tests, which judges every DPoP proof, the
// Idempotency-Key and the body (the recording's base64, its SHA-256 and its length by soxi): the
// real client over an account signed in through the browser and kept in a throwaway gnome-keyring,
// the server run, and the retry queue on disk that keeps and resends what failed.
#include "Platform/fake/ManualMainQueue.h"
#include "Support/BrindlexTestService.h"
#include "Support/TestSupport.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using Ending = RecognitionRoutingDecision::Ending;
using Result = DictationRetryQueue::ResendResult;

using test::eventually;

// Builds the answer of a successful dictation. Tests put it in the list under "dictation" that
// setMode takes, alone or after other answers; the text comes back exactly as given here, before
// any replacement on the client.
nlohmann::json completed(const std::string& recognized) {
    return {{"status", 200}, {"state", "completed"}, {"recognizedText", recognized}};
}

// Member order matters: the queue's folder is built from home, so home has to be declared first,
// and the session and the queue are destroyed before the service and the folder they work with.
// The callbacks made here capture this, so they must not outlive the fixture.
struct ServerDictation : testing::Test {
    test::BrindlexTestService service;
    test::TempDir home;
    Config config;
    std::unique_ptr<BrindlexSession> session;
    DictationRetryQueue queue{home / "retry-queue"};

    // A fatal assertion here keeps the test body from running, so the tests can take a signed-in
    // session for granted. The two keychain entries are removed before the session is built, so
    // that a sign-in left by an earlier test cannot carry over into this one.
    void SetUp() override {
        ASSERT_FALSE(Keychain::isIgnored()) << "unset TEBRIN_IGNORE_KEYCHAIN to run these tests";
        Keychain::remove(BrindlexSession::service);
        Keychain::remove("varnoli-brindlex-dpop");
        config.brindlexOrigin = service.origin;
        config.spokenLanguage = "en";
        config.serverFormatting = false;
        BrindlexSession::Environment environment;
        // Reads the fixture's config at the time of the call, so a test that changes config after
        // SetUp still reaches the session.
        environment.settings = [this] { return config; };
        // Starts the xdg-open from the service's own browser folder by its full path, so the
        // desktop's browser is not involved. A spawn result of 0 counts as opened.
        environment.openURL = [this](const std::string& url) {
            return ProgramLauncher::spawn({(service.browserFolder() / "xdg-open").string(), url}) == 0;
        };
        session = std::make_unique<BrindlexSession>(environment);
        session->signIn();
        // signIn returns before the browser round trip is over, so the wait is for the end of the
        // attempt. That end says nothing about success, which is why isSignedIn is asserted
        // separately, with the log as the explanation.
        ASSERT_TRUE(eventually([&] { return !session->isSigningIn(); }));
        ASSERT_TRUE(session->isSignedIn()) << log();
    }
    // The flush has to come before the read, or lines still buffered would be missing from the
    // file. The file is read whole, so assertions that include the dictation's key are the ones
    // tied to a particular dictation.
    static std::string log() {
        appLog().flush();
        return test::readFile(appLog().fileURL());
    }
    // Builds a new client for each call and reads budget at that moment, so a test can change the
    // budget up to the time it dictates. The same sender serves both the first run and a resend
    // from the queue.
    BrindlexDictationSend send() {
        return [this](const BrindlexDictationRequest& request, const std::string& key,
                      const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
            return BrindlexDictationClient(*session, budget).send(request, key, cancellation);
        };
    }
    // The initialisers are positional and must follow the order of ServerEnvironment's fields. The
    // enqueue callback leads to the fixture's queue, so what a run keeps can be inspected there
    // and sent again.
    ServerEnvironment environment() {
        ServerEnvironment env{config, "", "", std::make_shared<Transcriber::Cancellation>(), {}, {}, send(),
                              [this](const DictationRetryItem& item, const std::optional<fs::path>& audio) {
                                  return queue.enqueue(item, audio);
                              },
                              nullptr, nullptr, {}};
        return env;
    }
    // 1.25 s of 16 kHz mono speech-band noise, as the recorder writes it.
    fs::path recording() {
        // Every call writes over the same recording.wav, so comparing with that file is valid for
        // the latest dictation. A length of 1.25 s at 16000 samples per second is 20000 samples,
        // which the queue item later reports as 1250 ms.
        const fs::path wav = home / "recording.wav";
        EXPECT_EQ(test::runProgram({"/usr/bin/sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wav.string(), "synth", "1.25",
                                    "pinknoise", "vol", "0.3"})
                      .exitCode,
                  0);
        return wav;
    }
    // Plans from the config as it stands now, so changes to it must come before this call. The
    // replacer works on the client: a recognised "helo" ends up as "hello". EXPECT is used because
    // ASSERT cannot return from a function with a result.
    DictationRun::Outcome dictate(const TranscriptPostProcessPlan& stages = {}) {
        const ServerRoutingPlan plan = ServerRouting::plan(config, true, stages);
        EXPECT_TRUE(plan.recognizesOnServer);
        return ServerDictationRun().runFromAudio(recording(), plan, stages, Replacer(std::vector<Replacer::Rule>{{"helo", "hello"}}),
                                                 RecordingStopReason::manual, environment(), {});
    }
    // Asks the service again on each call, so the list grows as requests arrive. A request
    // answered with an error is listed too, which lets the tests count attempts.
    std::vector<nlohmann::json> dictations() const { return service.events("dictation"); }
    std::chrono::milliseconds budget = BrindlexDictationClient::defaultBudget;
};

TEST_F(ServerDictation, AnUnreachableServiceKeepsTheRecordingAndSendAgainDeliversItUnderTheSameKey) {
    service.setMode({{"dictation", {{{"status", 503}}}}});
    const DictationRun::Outcome first = dictate();
    ASSERT_TRUE(first.ended());
    EXPECT_EQ(first.ended()->ending, Ending::keptForRetry("unreachable: HTTP 503"));
    // One request means that the run does not repeat a 503 by itself; sending again is left to the
    // queue.
    ASSERT_EQ(dictations().size(), 1u) << log();
    // The key as the service received it is also the queue item's id, its folder name and the id
    // in the latency log, so it ties all of them together below.
    const std::string key = dictations()[0]["key"];
    EXPECT_THAT(log(), HasSubstr("[WARN] varnoli-server: unreachable: HTTP 503 — kept to send again (" + key + ")"));
    EXPECT_THAT(log(), HasSubstr("dictation-latency id=" + key + " stage=server event=end"));
    // The streamed message is evaluated only when the expectation fails, so indexing the first
    // event does not touch an empty list on success.
    EXPECT_TRUE(service.events("dictation refused").empty()) << service.events("dictation refused")[0];
    // On disk, owner-only: the item that jq reads, and the recording byte for byte as the service
    // received it.
    const fs::path folder = queue.root / key;
    EXPECT_EQ(test::modeOf(folder / "item.json"), 0600u);
    auto jq = test::runProgram({"/usr/bin/jq", "-c", "[.attempts, .idempotencyKey, .rest, .kind.audio.durationMs, .lastFailure]",
                                (folder / "item.json").string()});
    // The line break is a separate ordinary literal because a raw string would keep the backslash
    // and the n as two characters. One attempt is already counted: the failed first run.
    EXPECT_EQ(jq.out, R"([1,")" + key + R"(",[],1250,"unreachable: HTTP 503"])" "\n");
    EXPECT_EQ(test::readFile(folder / "audio.wav"), test::readFile(service.dir / ("received-" + key + ".wav")));
    EXPECT_EQ(test::readFile(folder / "audio.wav"), test::readFile(home / "recording.wav"));

    // Send again: the same key and the same body; the language's word dictionary applies to the
    // text that comes back, and the folder goes.
    DictionaryDocument dictionary;
    // The written form comes first and the heard form second, the reverse of the replacer's rule
    // in dictate(). resendNow is given no replacer, so "helo again" can become "hello again" only
    // through this dictionary, saved under the config's spoken language.
    dictionary.entries = {{"hello", "helo", true}};
    ASSERT_EQ(DictionaryStore::save(dictionary, "en"), std::nullopt);
    service.setMode({{"dictation", {completed("helo again")}}});
    const Result result = queue.resendNow(key, send(), config, "", "");
    EXPECT_EQ(result, (Result{Result::Kind::sent, key, "hello again", {}}));
    ASSERT_EQ(dictations().size(), 2u);
    EXPECT_EQ(dictations()[1]["key"], key);
    EXPECT_EQ(dictations()[1]["body_sha256"], dictations()[0]["body_sha256"]);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ServerDictation, ARefusedTokenIsRefreshedOnceAndTheSameRequestSentAgain) {
    // Counted beforehand so that the test checks the increase and does not depend on refreshes
    // that happened during sign-in.
    const size_t refreshed = service.events("refreshed").size();
    // The answers are used in order: the first request gets the 401, and the repeat after the
    // refresh gets the text.
    service.setMode({{"dictation", {{{"status", 401}, {"description", "token expired"}}, completed("helo")}}});
    const DictationRun::Outcome outcome = dictate();
    ASSERT_TRUE(outcome.transcript()) << log();
    EXPECT_EQ(outcome.transcript()->processed.text, "hello");
    EXPECT_EQ(outcome.transcript()->replaced, "hello");
    EXPECT_EQ(outcome.transcript()->recognized.text, "helo");
    EXPECT_EQ(service.events("refreshed").size(), refreshed + 1);
    ASSERT_EQ(dictations().size(), 2u);
    // A new token must not turn the repeat into a new dictation: both the key and the body hash
    // stay as they were.
    EXPECT_EQ(dictations()[0]["key"], dictations()[1]["key"]);
    EXPECT_EQ(dictations()[0]["body_sha256"], dictations()[1]["body_sha256"]);
    EXPECT_THAT(log(), HasSubstr("[INFO] brindlex: access token refused — refreshing and sending once more"));
    EXPECT_THAT(log(), HasSubstr("dictation-latency id=" + std::string(dictations()[0]["key"]) +
                                 " stage=server event=end elapsed_ms="));
    // The refused request counts as an attempt. The line break in the pattern keeps a number such
    // as 20 from matching.
    EXPECT_THAT(log(), HasSubstr(" attempts=2\n"));
    EXPECT_TRUE(queue.items().empty());
}

TEST_F(ServerDictation, ARefusedDictationIsNotKeptAndAKeptOneRefusedLaterStaysUntilDiscarded) {
    service.setMode({{"dictation", {{{"status", 422}, {"code", "audio_too_long"}}}}});
    const DictationRun::Outcome refused = dictate();
    ASSERT_TRUE(refused.ended());
    EXPECT_EQ(refused.ended()->ending, Ending::failed(L10n::localized("dictation.flash.serverRefused")));
    EXPECT_THAT(log(), HasSubstr("[ERROR] varnoli-server: rejected (HTTP 422, audio_too_long) — not kept, sending it again cannot help"));
    EXPECT_TRUE(queue.items().empty());

    service.setMode({{"dictation", {{{"status", 429}}}}});
    // Unlike the 422 above, a 429 is treated as temporary, so this dictation is kept and the queue
    // has an item to refuse later.
    ASSERT_EQ(dictate().ended()->ending, Ending::keptForRetry("unreachable: HTTP 429"));
    const std::string key = queue.items().at(0).id;
    service.setMode({{"dictation", {{{"status", 422}, {"code", "audio_too_long"}}}}});
    EXPECT_EQ(queue.resendNow(key, send(), config, "", "").kind, Result::Kind::failedPermanently);
    const DictationRetryItem kept = queue.items().at(0);
    EXPECT_EQ(kept.terminalFailure, "rejected (HTTP 422, audio_too_long)");
    // One attempt from the run that queued it and one from the resend. The item still exists with
    // its terminal failure but no longer counts as resendable, so the next resendNow skips it.
    EXPECT_EQ(kept.attempts, 2);
    EXPECT_EQ(queue.resendableCount(), 0);
    EXPECT_EQ(queue.resendNow(key, send(), config, "", "").kind, Result::Kind::skipped);
}

TEST_F(ServerDictation, AnswersItCannotUseKeepTheDictation) {
    struct Case {
        nlohmann::json answer;
        std::string kept;
    };
    // Three of these answers carry status 200, so the status alone does not make a success: the
    // state has to be known and completed. Otherwise the recording is kept with the reason given
    // beside the answer.
    const std::vector<Case> cases{
        {{{"status", 200}, {"state", "thinking"}}, "unreachable: the answer is not a DictationResult"},
        {{{"huge", true}}, "unreachable: network error: answer too large"},
        {{{"status", 200}, {"state", "processing"}}, "still processing after the server's wait"},
        {{{"status", 200}, {"state", "failed"}, {"failure", "worker_offline"}}, "failed on the server (worker_offline)"},
    };
    for (const Case& c : cases) {
        service.setMode({{"dictation", {c.answer}}});
        const DictationRun::Outcome outcome = dictate();
        ASSERT_TRUE(outcome.ended()) << c.kept;
        EXPECT_EQ(outcome.ended()->ending, Ending::keptForRetry(c.kept));
    }
    // Each case left its own item, four in all; the same count at the end shows that the two empty
    // results added none.
    EXPECT_EQ(queue.resendableCount(), int(cases.size()));
    // Nothing recognised: nothing is kept, nothing is inserted.
    service.setMode({{"dictation", {{{"status", 200}, {"state", "failed"}, {"failure", "nothing_recognized"}}}}});
    EXPECT_EQ(dictate().ended()->ending, Ending::nothingTranscribed());
    // A completed answer whose text is only whitespace ends like one in which nothing was
    // recognised.
    service.setMode({{"dictation", {completed(" \n ")}}});
    EXPECT_EQ(dictate().ended()->ending, Ending::nothingTranscribed());
    EXPECT_EQ(queue.resendableCount(), int(cases.size()));
}

TEST_F(ServerDictation, FormattingAndTranslationOnTheServiceComeBackInTheSameRequest) {
    // These must be set before dictate(), which builds its routing plan from the config and the
    // stages passed to it.
    config.serverFormatting = true;
    config.outputLanguage = "ja";
    service.setMode({{"dictation",
                      {{{"status", 200}, {"state", "completed"}, {"recognizedText", "helo world"},
                        {"formattedText", "Hello world."}, {"translatedText", ""}}}}});
    const DictationRun::Outcome outcome = dictate({true, true, {}, {}, false});
    ASSERT_TRUE(outcome.transcript()) << log();
    const nlohmann::json body = dictations().at(0)["body"];
    EXPECT_EQ(body["formatting"]["preset"], "standard");
    EXPECT_EQ(body["translation"]["targetLanguage"], "ja");
    // The formatting passes the drift guard; the empty translation leaves it untranslated, with
    // the reason.
    EXPECT_EQ(outcome.transcript()->processed.text, "Hello world.");
    // Fatal, because the next line dereferences the optional. A failed translation does not fail
    // the run: the transcript is still delivered with the formatted text.
    ASSERT_TRUE(outcome.transcript()->processed.translationFailure);
    EXPECT_EQ(outcome.transcript()->processed.translationFailure->key, "dictation.error.translation.server");
    EXPECT_THAT(log(), HasSubstr("[WARN] translation skipped: the dictation service returned no translation"));
}

TEST_F(ServerDictation, AServiceThatNeverAnswersEndsTheCallAtItsBudget) {
    // Pins the default separately, since the rest of the test replaces it and would not notice a
    // change.
    EXPECT_EQ(BrindlexDictationClient::defaultBudget, 60s);
    // A shorter budget than the program's, so the test does not sit out a minute.
    budget = 3s;
    service.setMode({{"dictation", {{{"hang", true}}}}});
    // A steady clock is unaffected by changes to the system time. The measured span also includes
    // making the recording, so the upper bound is left wide.
    const auto started = std::chrono::steady_clock::now();
    const DictationRun::Outcome outcome = dictate();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(outcome.ended());
    EXPECT_EQ(outcome.ended()->ending, Ending::keptForRetry("unreachable: timed out"));
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 60s);  // tells the budget from a call that hangs for good
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
