// The retry queue on disk (keeping, listing, counting, updating, discarding, hostile folders),
// resending with a scripted send function, and the status-menu rows. The service itself answers in
// ServerDictationKeyringTests.
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Brindlex/DictationRetryMenuItems.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Result = DictationRetryQueue::ResendResult;
using Kind = Result::Kind;
using Outcome = BrindlexDictationOutcome;
using Failure = BrindlexDictationFailure;
using testing::ElementsAre;
using testing::HasSubstr;

std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "0190c3a5-7b1e-7c3d-8f00-%012d", n);
    return text;
}

DictationRetryItem textItem(int n, int64_t createdAt, std::string text = "kept words") {
    DictationRetryItem item;
    item.id = item.idempotencyKey = uuid(n);
    item.createdAt = createdAt;
    item.text = std::move(text);
    item.lastFailure = "unreachable: HTTP 503";
    item.language = "en";
    item.spokenLanguage = ServerLanguage::en;
    item.translationTarget = "en";
    return item;
}

std::string log() {
    appLog().flush();
    return test::readFile(appLog().fileURL());
}

struct RetryQueueTest : testing::Test {
    test::TempDir home;
    ManualMainQueue mainQueue;
    DictationRetryQueue queue{home / "retry-queue", &mainQueue};
    int changes = 0;
    Subscription watching = queue.didChange.observe([this] { ++changes; });

    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        for (const auto& item : queue.items()) ids.push_back(item.id.substr(24) + (item.terminalFailure ? "!" : ""));
        return ids;
    }
    fs::path wav(const std::string& bytes = "RIFF....WAVE") {
        test::writeFile(home / "rec.wav", bytes);
        return home / "rec.wav";
    }
};

TEST_F(RetryQueueTest, KeepsOwnerOnlyFilesListsOldestFirstAndAnnouncesOnTheMainQueue) {
    EXPECT_TRUE(queue.items().empty());
    EXPECT_EQ(queue.resendableCount(), 0);
    EXPECT_FALSE(fs::exists(home / "retry-queue")) << "nothing is made before the first keep";
    DictationRetryItem audio = textItem(3, 100);
    audio.kind = {1500};
    audio.text.reset();
    ASSERT_TRUE(queue.enqueue(audio, wav("RIFF-bytes-of-the-recording")));
    ASSERT_TRUE(queue.enqueue(textItem(2, 100), wav()));  // a text item keeps no recording
    DictationRetryItem refused = textItem(1, 200);
    refused.terminalFailure = "rejected (HTTP 422, no code)";
    ASSERT_TRUE(queue.enqueue(refused, std::nullopt));
    EXPECT_EQ(changes, 0) << "announced on the main queue only";
    mainQueue.runPending();
    EXPECT_EQ(changes, 3);
    EXPECT_THAT(listed(), ElementsAre("000000000002", "000000000003", "000000000001!"));
    EXPECT_EQ(queue.resendableCount(), 2);
    EXPECT_EQ(test::modeOf(home / "retry-queue"), 0700u);
    EXPECT_EQ(test::modeOf(home / "retry-queue" / uuid(3)), 0700u);
    EXPECT_EQ(test::modeOf(home / "retry-queue" / uuid(3) / "item.json"), 0600u);
    EXPECT_EQ(test::modeOf(home / "retry-queue" / uuid(3) / "audio.wav"), 0600u);
    EXPECT_EQ(test::readFile(home / "retry-queue" / uuid(3) / "audio.wav"), "RIFF-bytes-of-the-recording");
    EXPECT_FALSE(fs::exists(home / "retry-queue" / uuid(2) / "audio.wav"));
    // jq reads what we wrote.
    auto jq = test::runProgram({"/usr/bin/jq", "-r", ".kind.audio.durationMs, .attempts, .createdAt",
                                (home / "retry-queue" / uuid(3) / "item.json").string()});
    EXPECT_EQ(jq.out, "1500\n1\n1970-01-01T00:01:40Z\n");
}

TEST_F(RetryQueueTest, RefusesToKeepWhatItCannotWriteOrNameAndLeavesNothingBehind) {
    DictationRetryItem audio = textItem(1, 1);
    audio.kind = {10};
    EXPECT_FALSE(queue.enqueue(audio, home / "missing.wav"));
    EXPECT_FALSE(queue.enqueue(audio, std::nullopt));
    for (const char* id : {"..", "a/b", "", "."}) {
        DictationRetryItem bad = textItem(2, 1);
        bad.id = id;
        EXPECT_FALSE(queue.enqueue(bad, std::nullopt)) << id;
    }
    EXPECT_TRUE(fs::is_empty(home / "retry-queue"));
    EXPECT_FALSE(fs::exists(home / "b"));
    EXPECT_THAT(log(), HasSubstr("[ERROR] retry queue: could not keep " + uuid(1) + ": "));
    mainQueue.runPending();
    EXPECT_EQ(changes, 0);
}

TEST_F(RetryQueueTest, HostileFoldersAreNeitherListedNorFollowedAndDiscardAllClearsThem) {
    ASSERT_TRUE(queue.enqueue(textItem(1, 1), std::nullopt));
    ASSERT_TRUE(queue.enqueue(textItem(2, 2), std::nullopt));
    const fs::path root = home / "retry-queue";
    fs::create_directories(root / ".hidden");
    test::writeFile(root / ".hidden" / "item.json", textItem(9, 9).encoded());
    fs::create_directories(root / "only-audio");
    test::writeFile(root / "only-audio" / "audio.wav", "RIFF");
    fs::create_directories(root / "not-json");
    test::writeFile(root / "not-json" / "item.json", "{");
    fs::create_directories(root / uuid(5));  // an item.json naming another id
    test::writeFile(root / uuid(5) / "item.json", textItem(6, 6).encoded());
    fs::create_directories(root / uuid(7));  // over 1 MiB
    test::writeFile(root / uuid(7) / "item.json", textItem(7, 7, std::string(2 << 20, 'a')).encoded());
    test::TempDir outside;  // a link out of the queue is removed, never followed
    test::writeFile(outside / "keep.txt", "precious");
    fs::create_directory_symlink(outside.path(), root / "link-out");
    EXPECT_THAT(listed(), ElementsAre("000000000001", "000000000002"));
    const std::string warned = log();
    EXPECT_THAT(warned, HasSubstr("[WARN] retry queue: not-json cannot be read ("));
    EXPECT_THAT(warned, HasSubstr("[WARN] retry queue: " + uuid(5) + " cannot be read (its id is not its folder's name) — left on disk"));
    EXPECT_THAT(warned, HasSubstr("[WARN] retry queue: " + uuid(7) + " cannot be read (is larger than 1048576 bytes) — left on disk"));
    // discard(id) refuses what is not an id, yet says so and announces.
    mainQueue.runPending();
    changes = 0;
    for (const char* id : {"..", "", "a/b", "only-audio"}) queue.discard(id);
    EXPECT_TRUE(fs::exists(root / "only-audio"));
    mainQueue.runPending();
    EXPECT_EQ(changes, 4);
    EXPECT_THAT(log(), HasSubstr("[INFO] retry queue: discarded ..\n"));
    queue.discardAll();
    EXPECT_THAT(log(), HasSubstr("[INFO] retry queue: discarded every kept dictation (7)"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ElementsAre(".hidden"));
    EXPECT_EQ(test::readFile(outside / "keep.txt"), "precious");
}

TEST_F(RetryQueueTest, UpdateRewritesTheItemAndAFailedRewriteKeepsTheOldFile) {
    DictationRetryItem item = textItem(1, 1);
    ASSERT_TRUE(queue.enqueue(item, std::nullopt));
    item.recordFailure(Failure::unreachable("HTTP 429"));
    queue.update(item);
    EXPECT_EQ(queue.items().at(0), item);
    DictationRetryItem gone = textItem(2, 2);
    queue.update(gone);
    EXPECT_THAT(log(), HasSubstr("[ERROR] retry queue: could not update " + uuid(2) + ": "));
    EXPECT_FALSE(fs::exists(home / "retry-queue" / uuid(2)));
}

// What a kill -9 during a keep or an update leaves: the next start finishes an item whose new
// item.json is whole (its recording already in place) and removes every other new file; a folder
// still without an item stays a stray one.
TEST_F(RetryQueueTest, TheNextStartFinishesAKeepKilledBeforeItsItemTookItsName) {
    const fs::path root = home / "retry-queue";
    const std::string killed = ".tmp-k1ll3dmidway";
    DictationRetryItem audio = textItem(1, 1);
    audio.kind = {1500};
    audio.text.reset();
    ASSERT_TRUE(queue.enqueue(audio, wav("RIFF-speech")));
    fs::rename(root / uuid(1) / "item.json", root / uuid(1) / ("item.json" + killed));
    ASSERT_TRUE(queue.enqueue(textItem(2, 2), std::nullopt));  // killed while half written
    const std::string whole = test::readFile(root / uuid(2) / "item.json");
    fs::remove(root / uuid(2) / "item.json");
    test::writeFile(root / uuid(2) / ("item.json" + killed), whole.substr(0, whole.size() / 2));
    ASSERT_TRUE(queue.enqueue(textItem(3, 3), std::nullopt));  // an update and a copy killed
    test::writeFile(root / uuid(3) / ("item.json" + killed), textItem(3, 3, "never saved").encoded());
    test::writeFile(root / uuid(3) / ("audio.wav" + killed), "RIFF");
    DictationRetryItem noSpeech = audio;  // whole, but its recording never took its name
    noSpeech.id = noSpeech.idempotencyKey = uuid(4);
    fs::create_directories(root / uuid(4));
    test::writeFile(root / uuid(4) / ("item.json" + killed), noSpeech.encoded());

    DictationRetryQueue restarted(root);
    const std::vector<DictationRetryItem> items = restarted.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], audio);
    EXPECT_EQ(items[1], textItem(3, 3));
    EXPECT_EQ(test::readFile(root / uuid(1) / "audio.wav"), "RIFF-speech");
    EXPECT_EQ(test::modeOf(root / uuid(1) / "item.json"), 0600u);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::exists(root / uuid(2)));
    EXPECT_TRUE(fs::exists(root / uuid(4)));
    EXPECT_THAT(log(), HasSubstr("[INFO] retry queue: " + uuid(1) + " kept whole from what an interrupted write left"));
    restarted.discardAll();
    EXPECT_TRUE(fs::is_empty(root));
}

// Answers by the order of the requests; records each request with its key.
struct ScriptedSend {
    std::vector<Outcome> answers;
    std::shared_ptr<std::vector<std::pair<std::string, BrindlexDictationRequest>>> asked =
        std::make_shared<std::vector<std::pair<std::string, BrindlexDictationRequest>>>();
    BrindlexDictationSend send() {
        auto script = std::make_shared<std::vector<Outcome>>(answers);
        return [script, asked = asked](const BrindlexDictationRequest& request, const std::string& key,
                                       const std::shared_ptr<Transcriber::Cancellation>&) {
            asked->emplace_back(key, request);
            Outcome next = script->front();
            if (script->size() > 1) script->erase(script->begin());
            return next;
        };
    }
};

TEST_F(RetryQueueTest, ResendOutcomesSettleTheItemAsTheServiceAnswered) {
    struct Case {
        const char* name;
        Outcome answer;
        Result::Kind kind;
        std::string failure;
        bool stays;
        std::optional<std::string> terminal;
    };
    const Case cases[] = {
        {"sent", Outcome::completed("ignored for text", std::nullopt, std::nullopt), Kind::sent, "", false, {}},
        {"unreachable", Outcome::failed(Failure::unreachable("HTTP 503")), Kind::stillKept, "unreachable: HTTP 503", true, {}},
        {"needs sign-in", Outcome::failed(Failure::of(Failure::Kind::needsSignIn)), Kind::stillKept, "needs a new sign-in", true, {}},
        {"refused", Outcome::failed(Failure::rejected(422, "too_long")), Kind::failedPermanently, "rejected (HTTP 422, too_long)",
         true, "rejected (HTTP 422, too_long)"},
        {"rewrite failed", Outcome::failed(Failure::onServer(BrindlexDictationResult::Failure::rewriteFailed)),
         Kind::failedPermanently, "failed on the server (rewrite_failed)", true, "failed on the server (rewrite_failed)"},
        {"nothing heard", Outcome::failed(Failure::onServer(BrindlexDictationResult::Failure::nothingRecognized)),
         Kind::nothingHeard, "", false, {}},
        {"cancelled", Outcome::cancelled(), Kind::stillKept, "cancelled", true, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        const DictationRetryItem item = textItem(n, n);
        ASSERT_TRUE(queue.enqueue(item, std::nullopt));
        ScriptedSend script{{c.answer}};
        const Result result = queue.resendNow(item.id, script.send(), Config(), "", "");
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.failure, c.failure) << c.name;
        if (c.kind == Kind::sent) {
            EXPECT_EQ(result.text, "kept words") << c.name;
        }
        ASSERT_EQ(script.asked->size(), 1u);
        EXPECT_EQ(script.asked->at(0).first, item.idempotencyKey) << c.name;
        EXPECT_EQ(fs::exists(queue.root / item.id), c.stays) << c.name;
        if (c.stays) {
            const DictationRetryItem after = DictationRetryItem::decoded(test::readFile(queue.root / item.id / "item.json"));
            EXPECT_EQ(after.terminalFailure, c.terminal) << c.name;
            EXPECT_EQ(after.attempts, c.answer.kind == Outcome::Kind::failed ? 2 : 1) << c.name;
        }
    }
    // A terminal item is skipped and sends nothing.
    ScriptedSend never{{Outcome::completed("x", std::nullopt, std::nullopt)}};
    EXPECT_EQ(queue.resendNow(uuid(4), never.send(), Config(), "", "").kind, Kind::skipped);
    EXPECT_TRUE(never.asked->empty());
}

TEST_F(RetryQueueTest, AnAudioResendSendsTheKeptRecordingAgainAndAppliesTheDictionary) {
    DictationRetryItem audio = textItem(1, 1);
    audio.kind = {0};
    audio.text.reset();
    audio.formatting = true;
    ASSERT_TRUE(queue.enqueue(audio, wav("RIFF-kept")));
    ScriptedSend script{{Outcome::completed("hello", std::nullopt, std::nullopt)}};
    const Result result = queue.resendNow(audio.id, script.send(), Config(), "", "");
    EXPECT_EQ(result, (Result{Kind::sent, audio.id, "hello", {}}));
    const auto& sent = std::get<BrindlexDictationRequest::Audio>(script.asked->at(0).second.input);
    EXPECT_EQ(sent.durationMs, 1);
    EXPECT_EQ(sent.wav, "RIFF-kept");
    EXPECT_EQ(script.asked->at(0).second.formatting, BrindlexDictationRequest::FormattingPreset::standard);
    EXPECT_THAT(log(), HasSubstr("[WARN] formatting skipped: Varnoli Server returned no formatted text"));
    // A recording that went missing keeps the item as it was.
    ASSERT_TRUE(queue.enqueue(audio, wav("RIFF-kept")));
    fs::remove(queue.root / audio.id / "audio.wav");
    EXPECT_EQ(queue.resendNow(audio.id, script.send(), Config(), "", ""),
              (Result{Kind::stillKept, audio.id, {}, "the recording cannot be read"}));
    EXPECT_EQ(queue.items().at(0).attempts, 1);
    // Only blanks heard: nothing heard, and the item goes.
    ScriptedSend blank{{Outcome::completed(" \n", std::nullopt, std::nullopt)}};
    test::writeFile(queue.root / audio.id / "audio.wav", "RIFF");
    EXPECT_EQ(queue.resendNow(audio.id, blank.send(), Config(), "", "").kind, Kind::nothingHeard);
    EXPECT_FALSE(fs::exists(queue.root / audio.id));
}

// A recording whisper could not recognise is recognised here again, never sent: a failure keeps it
// (a model still broken is no reason to give the words up) with one more attempt; once the model
// reads it, its text is delivered and the item goes. It survives the file round trip as such.
TEST_F(RetryQueueTest, ARecordingWhisperCouldNotReadIsRecognisedHereAgainNeverSent) {
    const DictationRetryItem failed =
        DictationRetryQueue::recognitionFailure("en", 2500, "whisper-cli exited 1: failed to load model", {});
    EXPECT_TRUE(failed.recognizedHere());
    ASSERT_TRUE(queue.enqueue(failed, wav("RIFF-spoken")));
    EXPECT_EQ(DictationRetryItem::decoded(test::readFile(queue.root / failed.id / "item.json")), failed);
    EXPECT_EQ(queue.resendableCount(), 1);

    std::vector<std::pair<std::string, std::string>> heard;  // the recording's bytes, the language
    std::optional<std::string> answer;
    queue.recognizeHere = [&](const fs::path& recording, const Config& config) {
        heard.emplace_back(test::readFile(recording), config.spokenLanguage);
        return answer ? DictationRetryQueue::HereRecognition{answer, {}}
                      : DictationRetryQueue::HereRecognition{std::nullopt, "whisper-cli exited 1: still broken"};
    };
    ScriptedSend never{{Outcome::completed("from the service", std::nullopt, std::nullopt)}};
    Config settings;
    settings.spokenLanguage = "ja";  // changed since: the recording is heard in its own language
    EXPECT_EQ(queue.resendNow(failed.id, never.send(), settings, "", ""),
              (Result{Kind::stillKept, failed.id, {}, "whisper-cli exited 1: still broken"}));
    ASSERT_EQ(queue.items().size(), 1u);
    EXPECT_EQ(queue.items().at(0).attempts, 2);
    EXPECT_EQ(queue.items().at(0).terminalFailure, std::nullopt);

    answer = "the words were kept";
    EXPECT_EQ(queue.resendNow(failed.id, never.send(), settings, "", ""),
              (Result{Kind::sent, failed.id, "the words were kept", {}}));
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>(2, {"RIFF-spoken", "en"})));
    EXPECT_TRUE(never.asked->empty());
    EXPECT_FALSE(fs::exists(queue.root / failed.id));

    // A recognizer the program does not know, or one on a text item, is not an item of ours.
    nlohmann::json unknown = nlohmann::json::parse(failed.encoded());
    unknown["recognizer"] = "elsewhere";
    EXPECT_THROW(DictationRetryItem::decoded(unknown.dump()), std::runtime_error);
    nlohmann::json text = nlohmann::json::parse(textItem(1, 1).encoded());
    text["recognizer"] = "whisper";
    EXPECT_THROW(DictationRetryItem::decoded(text.dump()), std::runtime_error);
}

TEST_F(RetryQueueTest, StepsThatEndWithoutTextStillDeliverTheTextReachedBeforeThem) {
    DictationRetryItem item = textItem(1, 1, "before the steps");
    item.rest = {ServerStep::server(false, true)};
    ASSERT_TRUE(queue.enqueue(item, std::nullopt));
    queue.postsNotifications = false;
    // The remaining translation step fails for good: the resend still delivers its text.
    ScriptedSend script{{Outcome::completed("x", std::nullopt, std::nullopt), Outcome::failed(Failure::rejected(413, std::nullopt))}};
    const Result result = queue.resendNow(item.id, script.send(), Config(), "", "");
    EXPECT_EQ(result.kind, Kind::sent);
    EXPECT_EQ(result.text, "before the steps");
    EXPECT_FALSE(fs::exists(queue.root / item.id));
    // A remaining step that fails in a way that may pass keeps the rest as a new text item.
    ASSERT_TRUE(queue.enqueue(item, std::nullopt));
    ScriptedSend later{{Outcome::completed("x", std::nullopt, std::nullopt), Outcome::failed(Failure::unreachable("HTTP 502"))}};
    EXPECT_EQ(queue.resendNow(item.id, later.send(), Config(), "", "").kind, Kind::stillKept);
    const auto kept = queue.items();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].id, item.id);
    EXPECT_EQ(kept[0].text, "before the steps");
    EXPECT_EQ(kept[0].idempotencyKey, later.asked->at(1).first);
    EXPECT_TRUE(kept[0].translation);
}

// A resend reads the prompt files as a dictation does: one that is there and does not read counts
// as empty, and the log says why, so the user's own prompt is never taken for an empty file.
TEST_F(RetryQueueTest, APromptFileThatDoesNotReadIsSaidWithItsReason) {
    const test::ScopedEnv configDir{"VARNOLI_CONFIG_DIR", (home / "config").string()};
    fs::create_directories(home / "config" / "prompt.txt");
    ASSERT_EQ(::mkfifo((home / "config" / "translate-prompt.txt").c_str(), 0600), 0);
    DictationRetryItem item = textItem(1, 1, "before the steps");
    item.rest = {ServerStep::server(false, true)};
    ASSERT_TRUE(queue.enqueue(item, std::nullopt));
    queue.postsNotifications = false;
    ScriptedSend script{{Outcome::completed("x", std::nullopt, std::nullopt), Outcome::failed(Failure::rejected(413, std::nullopt))}};
    EXPECT_EQ(queue.resendNow(item.id, script.send(), Config(), std::nullopt, std::nullopt).kind, Kind::sent);
    EXPECT_THAT(log(), HasSubstr("[WARN] prompt.txt cannot be read (is not a regular file) — it counts as empty"));
    EXPECT_THAT(log(), HasSubstr("[WARN] translate-prompt.txt cannot be read (is not a regular file) — it counts as empty"));
}

TEST_F(RetryQueueTest, ResendAllGoesOldestFirstOneAtATimeAndSkipsWhatIsInFlight) {
    for (int n : {3, 1, 2}) ASSERT_TRUE(queue.enqueue(textItem(n, n, "words " + std::to_string(n)), std::nullopt));
    DictationRetryItem refused = textItem(4, 0);
    refused.terminalFailure = "rejected (HTTP 422, no code)";
    ASSERT_TRUE(queue.enqueue(refused, std::nullopt));
    ScriptedSend script{{Outcome::completed("x", std::nullopt, std::nullopt)}};
    std::vector<Result> results;
    bool finished = false;
    queue.resendAll(script.send(), [&](const Result& r) { results.push_back(r); }, [&] { finished = true; });
    ASSERT_TRUE(mainQueue.runUntil([&] { return finished; }, 60s));
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[size_t(i)], (Result{Kind::sent, uuid(i + 1), "words " + std::to_string(i + 1), {}}));
    EXPECT_THAT(listed(), ElementsAre("000000000004!"));
    // Only terminal items: finished at once, no result.
    bool again = false;
    queue.resendAll(script.send(), [&](const Result&) { ADD_FAILURE(); }, [&] { again = true; });
    EXPECT_TRUE(again);
    // The same id twice: sent once, the second reports skipped.
    ASSERT_TRUE(queue.enqueue(textItem(5, 5), std::nullopt));
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto slow = [gate, inner = script.send()](const BrindlexDictationRequest& r, const std::string& k,
                                              const std::shared_ptr<Transcriber::Cancellation>& c) {
        gate.wait();
        return inner(r, k, c);
    };
    std::vector<Result> twice;
    queue.resend(uuid(5), slow, [&](const Result& r) { twice.push_back(r); });
    queue.resend(uuid(5), slow, [&](const Result& r) { twice.push_back(r); });
    release.set_value();
    ASSERT_TRUE(mainQueue.runUntil([&] { return twice.size() == 2; }, 60s));
    EXPECT_EQ(twice[0].kind, Kind::skipped);
    EXPECT_EQ(twice[1].kind, Kind::sent);
}

struct RowsCase {
    int pending, resendable;
    bool signIn;
    bool countShown, sendEnabled, signInShown;
    const char* countTitle;  // in English
};

TEST(DictationRetryMenuItems, CountRowWithItsSubmenuAndTheSignInRowFollowTheCallbacks) {
    const RowsCase cases[] = {
        {0, 0, false, false, false, false, "0 dictations kept to try again"},
        {2, 1, false, true, true, false, "2 dictations kept to try again"},
        {1, 0, false, true, false, false, "1 dictation kept to try again"},  // only refused items: nothing to send again
        {0, 0, true, false, false, true, "0 dictations kept to try again"},
        {3, 3, true, true, true, true, "3 dictations kept to try again"},
    };
    L10n::apply(AppLanguage::en);
    for (const RowsCase& c : cases) {
        DictationRetryMenuItems items;
        items.refreshMenuItems();  // before building: nothing to do
        items.pendingCount = [&] { return c.pending; };
        items.resendableCount = [&] { return c.resendable; };
        items.needsSignIn = [&] { return c.signIn; };
        std::vector<StatusMenuRow> rows(2);
        EXPECT_EQ(items.buildMenuItems(rows, 1), 2);
        ASSERT_EQ(rows.size(), 4u);
        const std::string where = "pending " + std::to_string(c.pending) + " sign-in " + std::to_string(c.signIn);
        const StatusMenuRow& count = rows[1];
        EXPECT_EQ(count.id, DictationRetryMenuItems::countRowId);
        EXPECT_EQ(count.kind, StatusMenuRow::Kind::submenu);
        EXPECT_EQ(count.visible, c.countShown) << where;
        EXPECT_EQ(count.title, c.countTitle) << where;
        ASSERT_EQ(count.submenu.size(), 2u);
        EXPECT_EQ(count.submenu[0].title, L10n::localized("dictation.retry.menu.sendAgain"));
        EXPECT_EQ(count.submenu[0].enabled, c.sendEnabled) << where;
        EXPECT_TRUE(count.submenu[1].enabled);
        EXPECT_EQ(rows[2].id, DictationRetryMenuItems::signInRowId);
        EXPECT_EQ(rows[2].title, L10n::localized("dictation.retry.menu.signInAgain"));
        EXPECT_EQ(rows[2].visible, c.signInShown) << where;
    }
}

TEST(DictationRetryMenuItems, RowsRunTheirActionsAndNothingWithoutOne) {
    DictationRetryMenuItems items;
    std::vector<StatusMenuRow> rows;
    items.buildMenuItems(rows, 0);
    rows[0].submenu[0].action();  // no callbacks set: nothing happens
    rows[1].action();
    std::vector<std::string> ran;
    items.onSendAgain = [&] { ran.push_back("send"); };
    items.onDiscardAll = [&] { ran.push_back("discard"); };
    items.onSignInAgain = [&] { ran.push_back("signIn"); };
    rows[0].submenu[0].action();
    rows[0].submenu[1].action();
    rows[1].action();
    EXPECT_THAT(ran, ElementsAre("send", "discard", "signIn"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
