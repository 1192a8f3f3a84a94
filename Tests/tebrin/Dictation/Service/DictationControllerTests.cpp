/*
 * Runs the dictation controller with a fake recorder and a scripted run, a history in a temporary
 * folder and preferences in memory. One toggle starts a recording and the next ends it; the run's
 * outcome then becomes trimmed text, which goes to the history, the review count and the
 * transcript callback. Tests set run->next first and settle the service before reading results.
 * The count is saved off the main thread and needs a wait of its own. The last tests check menu
 * rows, permission warnings and the warm-up report, with lambdas standing in for the system.
 */
#include "DictationServiceFixture.h"

#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/MemoryPreferencesStore.h"
#include "tebrin/Dictation/Audio/DictationAudio.h"
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Service/DictationController.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Dictation/Service/DictationWarmUp.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"

#include <nlohmann/json.hpp>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Ending = RecognitionRoutingDecision::Ending;
using Phase = DictationStateMachine::Phase;

// The controller works on the history by reference, and its options point to the preferences and
// the snapshot. It is declared after all three so that it is destroyed before them.
struct DictationControllerTest : test::DictationServiceTest {
    test::TempDir data;
    MemoryPreferencesStore preferences;
    // Handed out through a callback, so a test can change a field between two dictations without
    // building a new controller.
    Config snapshot;
    std::unique_ptr<History> history;
    std::unique_ptr<DictationController> controller;
    std::vector<std::string> transcripts;

    DictationControllerTest() {
        History::Options options;
        options.dataFolder = data / "data";
        options.scratchDir = data / "open";
        options.owner = [] { return std::string("owner-1"); };
        history = std::make_unique<History>(options);
        DictationController::Options controllerOptions;
        controllerOptions.preferences = &preferences;
        controllerOptions.settingsSnapshot = [this] { return snapshot; };
        controllerOptions.owner = [] { return std::string("owner-1"); };
        // A fixed clock, so the time stamp of a row can be compared exactly.
        controllerOptions.nowMs = [] { return int64_t(1700000000123); };
        auto fake = std::make_unique<test::FakeRecorder>(calls, dir.path());
        // The plain pointer is taken before ownership moves into the controller on the next line.
        // It is good only while the controller lives.
        recorder = fake.get();
        controller = std::make_unique<DictationController>(*history, std::move(fake), env, controllerOptions);
        controller->wireService();
        controller->onTranscript = [this](const std::string& text, const auto&) { transcripts.push_back(text); };
    }
    // A kept recording's conversion is over before the history goes.
    ~DictationControllerTest() override { DictationAudio::waitForConversions(); }
    // Waits for the save under way before reading. The result is null, not 0, while nothing has
    // been counted.
    nlohmann::json reviewCount() {
        controller->waitForCount();
        return preferences.value(DictationController::reviewCountKey);
    }
    // The outcome has to be in place before the toggles, as the run picks it up after the second
    // one. A failed ASSERT leaves only this helper; the calling test goes on.
    void dictate(const std::string& text) {
        run->next = transcript(text);
        controller->toggle(DictationMode::fast, true);
        controller->toggle(DictationMode::fast, true);
        ASSERT_TRUE(settle(controller->service));
    }
};

// The text goes on to the window in front while a long history is still being written: its row
// is listed at once, and the write that holds it follows.
TEST_F(DictationControllerTest, TheTextDoesNotWaitForTheHistoryToBeWritten) {
    std::filesystem::create_directories(data / "data");
    dictate("before");
    // The first dictation's write must be over before writes are held, so that the one caught
    // below belongs to the second dictation.
    history->waitForWrites();
    test::FlushRecorder flushes;
    flushes.hold();
    // Dictating on another thread turns a text that does wait for the write into a time-out after
    // 60 seconds instead of a test that hangs for good.
    auto dictated = std::async(std::launch::async, [this] { dictate("while the disk is slow"); });
    const bool delivered = dictated.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Shows that a write of the history really was held. Without it, the early delivery would
    // prove nothing.
    EXPECT_TRUE(flushes.waitForHeldWrite());
    // Comes before the wait and before the check of delivered, so the other thread can finish even
    // when the test fails.
    flushes.release();
    dictated.wait();
    EXPECT_TRUE(delivered) << "the text waited for the history's write";
    EXPECT_EQ(transcripts.back(), "while the disk is slow");
    history->waitForWrites();
    EXPECT_NE(test::readFile(data / "data" / "history.jsonl").find("while the disk is slow"), std::string::npos);
}

TEST_F(DictationControllerTest, DictatedTextsBecomeDictationRowsAndAreCounted) {
    // The count is raised and written to the disk once the text went on, off the main thread: the
    // hand-off reloads the settings on its way (which writes what is pending), and finds nothing of
    // it to write.
    std::vector<nlohmann::json> writtenAtHandOff;
    // Replaces the fixture's callback, so it has to collect the transcripts itself for the checks
    // further down.
    controller->onTranscript = [this, &writtenAtHandOff](const std::string& text, const auto&) {
        transcripts.push_back(text);
        preferences.synchronize();
        writtenAtHandOff.push_back(preferences.written(DictationController::reviewCountKey));
    };
    dictate("  hello there \n");
    ASSERT_EQ(writtenAtHandOff.size(), 1u);
    // Null means that the hand-off's own synchronize found no count to write; the 1 appears only
    // after waitForCount.
    EXPECT_TRUE(writtenAtHandOff[0].is_null());
    controller->waitForCount();
    EXPECT_EQ(preferences.written(DictationController::reviewCountKey), 1);
    ASSERT_EQ(history->recent().size(), 1u);
    const ClipEntry row = history->recent()[0];
    EXPECT_EQ(row.text, "hello there");
    EXPECT_EQ(row.bundleId, "jp.varnoli.app");
    EXPECT_EQ(row.tsms, 1700000000123);
    EXPECT_EQ(row.spokenSeconds, 2.5);
    EXPECT_EQ(reviewCount(), 1);
    EXPECT_EQ(transcripts, std::vector<std::string>{"hello there"});

    dictate(" \r\n\t ");  // nothing said: no row, no count, no transcript
    EXPECT_EQ(history->recent().size(), 1u);
    EXPECT_EQ(reviewCount(), 1);
    EXPECT_EQ(transcripts.size(), 1u);

    controller->skipsNextHistoryRow = true;  // a voice-edit instruction counts but is not kept
    dictate("make it shorter");
    // The flag covers one dictation and is cleared by it. The two snapshot settings below stay as
    // set, so the test puts them back itself.
    EXPECT_FALSE(controller->skipsNextHistoryRow);
    snapshot.historyPaused = true;
    dictate("while paused");
    snapshot.historyPaused = false;
    snapshot.historySkipNext = true;
    dictate("skip next");
    snapshot.historySkipNext = false;
    dictate("kept again");
    // Five texts with words were counted: the first, the instruction, the paused one, the skipped
    // one and the last. Only the first and the last became rows, and recent lists the newest
    // first. The blank dictation is in neither number.
    EXPECT_EQ(history->recent().size(), 2u);
    EXPECT_EQ(history->recent()[0].text, "kept again");
    EXPECT_EQ(reviewCount(), 5);
    EXPECT_EQ(transcripts, (std::vector<std::string>{"hello there", "make it shorter", "while paused", "skip next", "kept again"}));
}

TEST_F(DictationControllerTest, ACountThatCannotBeWrittenIsLogged) {
    preferences.setFailSynchronize(true);
    dictate("not saved");
    controller->waitForCount();
    EXPECT_TRUE(logged("[ERROR] dictation: could not save review_dictation_count")) << log();
    EXPECT_EQ(history->recent().size(), 1u);  // the text and its row went on all the same
    preferences.setFailSynchronize(false);
    dictate("saved");
    controller->waitForCount();
    // Once saving works again, the next dictation gets a number to the disk. The check asks for an
    // integer and leaves its value open.
    EXPECT_TRUE(preferences.written(DictationController::reviewCountKey).is_number_integer());
}

// A command that dictates a file ends as soon as it has the text: the count is written all the same.
TEST_F(DictationControllerTest, TheLastCountIsWrittenBeforeTheControllerGoes) {
    dictate("the last words");
    // There is deliberately no waitForCount before this: destroying the controller has to finish
    // the pending save by itself.
    controller.reset();
    EXPECT_EQ(preferences.written(DictationController::reviewCountKey), 1);
}

TEST_F(DictationControllerTest, AKeptRecordingGoesWithItsRowOrIsRemoved) {
    config.saveDictationAudio = config.showBetaSettingsPanes = true;
    dictate("with audio");
    const std::filesystem::path recording = recorder->file;
    ASSERT_EQ(history->recent().size(), 1u);
    const ClipEntry row = history->recent()[0];
    // An ASSERT, because the next line dereferences the path. The row's audio is found under the
    // data folder while the recorder's own file is gone, so no second copy stays behind.
    ASSERT_TRUE(row.audioURL(data / "data"));
    EXPECT_TRUE(std::filesystem::exists(*row.audioURL(data / "data")));
    EXPECT_FALSE(std::filesystem::exists(recording));

    snapshot.historyPaused = true;  // not taken: the service removes it
    dictate("paused with audio");
    // recorder->file now names the second recording. No row took it, so it has to be removed or it
    // would stay on the disk with nothing pointing to it.
    EXPECT_FALSE(std::filesystem::exists(recorder->file));
    EXPECT_EQ(history->recent().size(), 1u);
}

TEST_F(DictationControllerTest, ANewRecordingStopsTheKeptRecordingsPlayer) {
    auto output = std::make_unique<FakeSoundPlayer>();
    // Taken before the player gets ownership, so the test can still ask the output whether it
    // plays.
    FakeSoundPlayer& sound = *output;
    DictationAudioPlayer player(std::move(output), queue);
    controller->audioPlayer = &player;
    std::vector<int16_t> tone(16000);
    // A square wave with a period of 64 samples: 0 to 31 are 8000, 32 to 63 are -8000, then it
    // repeats.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i % 64 < 32 ? 8000 : -8000);
    test::writeFile(data / "kept.wav", Recorder::wavData(tone, 16000));
    ASSERT_TRUE(player.toggle(data / "kept.wav", "kept.wav"));
    run->next = transcript("spoken over it");
    controller->toggle(DictationMode::fast, true);
    // The player is checked while the recording still runs, so it was the start that stopped the
    // playback and not the end.
    ASSERT_EQ(controller->service.state, DictationService::State::recording);
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_FALSE(player.playingName());
    // Ends the recording and settles the service while the local player still exists.
    controller->toggle(DictationMode::fast, true);
    ASSERT_TRUE(settle(controller->service));
}

// The result tells whether a row was added: false for blank text and for a row the settings skip.
// A resent text is trimmed like a dictated one, but has no spoken length and leaves the count
// null.
TEST_F(DictationControllerTest, ResentTranscriptsAddRowsWithoutCounting) {
    EXPECT_FALSE(controller->addResentTranscript("  \n"));
    EXPECT_TRUE(controller->addResentTranscript(" from the queue "));
    snapshot.historySkipNext = true;
    EXPECT_FALSE(controller->addResentTranscript("not now"));
    ASSERT_EQ(history->recent().size(), 1u);
    EXPECT_EQ(history->recent()[0].text, "from the queue");
    EXPECT_FALSE(history->recent()[0].spokenSeconds);
    EXPECT_TRUE(reviewCount().is_null());
}

TEST_F(DictationControllerTest, DictateFileCompletesOnceForEveryEnding) {
    const std::filesystem::path file = dir / "sample.wav";
    // Four bytes are enough, because the scripted run supplies the outcome.
    test::writeFile(file, "RIFF");
    struct Row {
        const char* name;
        DictationRun::Outcome result;
        std::optional<std::string> completed;
    };
    const std::vector<Row> rows = {
        {"text", transcript("  spoken words "), "spoken words"},
        {"nothing heard", ending(Ending::nothingTranscribed()), std::nullopt},
        {"failed without an error", ending(Ending::failed("")), std::nullopt},
        {"failed with an error", ending(Ending::failed("x"), "whisper-cli missing"), std::nullopt},
        {"kept for retry", ending(Ending::keptForRetry("offline")), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        run->next = row.result;
        int completions = 0;
        // Starts as a text that no row expects, so a completion with nothing differs from no
        // completion at all.
        std::optional<std::string> got = "unset";
        controller->dictateFile(file, DictationMode::format, [&](const std::optional<std::string>& text) {
            ++completions;
            got = text;
        });
        ASSERT_TRUE(settle(controller->service));
        // Runs what is still queued before counting, so that a second, late completion would show
        // up.
        queue.runPending();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(got, row.completed);
        // The run gets the caller's own path, and the format mode arrives as shouldFormat. The
        // file is still there afterwards, unlike a recording the history did not take.
        EXPECT_EQ(run->requests.back().wav, file);
        EXPECT_EQ(run->requests.back().plan.shouldFormat, true);
        EXPECT_TRUE(std::filesystem::exists(file));
    }

    // Cancelled while it runs, and refused while a recording runs.
    run->hold();
    std::vector<std::optional<std::string>> got;
    controller->dictateFile(file, DictationMode::fast, [&](const auto& text) { got.push_back(text); });
    // Makes sure the cancel meets a run under way and not one still to start. The run is held, so
    // it must be released before the service can settle.
    ASSERT_TRUE(run->waitUntilRunning());
    controller->service.cancel();
    run->release();
    ASSERT_TRUE(settle(controller->service));
    // Starts a recording, so the next call is refused. Its completion arrives at once: the list is
    // compared without settling again.
    controller->toggle(DictationMode::fast, true);
    controller->dictateFile(file, DictationMode::fast, [&](const auto& text) { got.push_back(text); });
    // One empty result for the cancelled file and one for the refused file.
    EXPECT_EQ(got, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_TRUE(logged("dictation: a dictation is already in progress"));
}

TEST_F(DictationControllerTest, PhaseAndCancelFollowTheService) {
    EXPECT_EQ(Phase::of(nullptr), Phase{});
    int changes = 0;
    controller->onPhaseChanged = [&] { ++changes; };
    // Holding the run keeps the service in processing for as long as the checks below need it.
    run->hold();
    controller->toggle(DictationMode::translate, true);
    EXPECT_EQ(controller->phase(), (Phase{Phase::Kind::recording, DictationMode::translate}));
    // The second toggle passes fast but only ends the recording; the phase keeps translate, the
    // mode it was started with.
    controller->toggle(DictationMode::fast, true);
    EXPECT_EQ(controller->phase(), (Phase{Phase::Kind::processing, DictationMode::translate}));
    EXPECT_EQ(DictationStateMachine::Cancel::of(&controller->service),
              (DictationStateMachine::Cancel{DictationStateMachine::Cancel::Kind::processing, DictationMode::translate}));
    std::vector<std::string> refused;
    controller->onRefused = [&](const ControlOutcome& o) { refused.push_back(o.label()); };
    // A refused toggle returns its outcome and also passes it to onRefused, here with the mode of
    // the run in progress.
    EXPECT_EQ(controller->toggle(DictationMode::fast, true).label(), "busy_processing(translate)");
    EXPECT_EQ(refused, std::vector<std::string>{"busy_processing(translate)"});
    EXPECT_TRUE(logged("hotkey ignored: still processing the previous recording"));
    run->release();
    ASSERT_TRUE(settle(controller->service));
    EXPECT_EQ(controller->phase(), Phase{});
    // Recording, processing and back to idle make three changes. The refused toggle adds none.
    EXPECT_EQ(changes, 3);
}

// The row is put in at index 1 of two, so it becomes rows[1] of three and the call returns the one
// row added. The phase is read through a callback at a refresh, and the row starts hidden because
// the phase is idle.
TEST(DictationStatusItems, CancelRowFollowsThePhase) {
    std::vector<StatusMenuRow> rows(2);
    DictationCancelItem item;
    Phase phase;
    item.phase = [&] { return phase; };
    int cancels = 0;
    item.onCancel = [&] {
        ++cancels;
        phase = Phase{};
    };
    EXPECT_FALSE(item.menuItem());
    item.refreshMenuItems();  // nothing inserted yet: nothing to do
    EXPECT_EQ(item.buildMenuItems(rows, 1), 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].id, DictationCancelItem::rowId);
    EXPECT_FALSE(item.menuItem()->visible);
    const std::string cancelDictation = L10n::localized("dictation.menu.cancelDictation");
    const std::string cancelProcessing = L10n::localized("dictation.menu.cancelProcessing");
    // The texts must differ from their keys, so that the title checks below compare real wording.
    EXPECT_NE(cancelDictation, "dictation.menu.cancelDictation");
    EXPECT_NE(cancelProcessing, "dictation.menu.cancelProcessing");
    phase = {Phase::Kind::recording, DictationMode::fast};
    item.refreshMenuItems();
    EXPECT_TRUE(item.menuItem()->visible);
    EXPECT_EQ(item.menuItem()->title, cancelDictation);
    phase = {Phase::Kind::processing, DictationMode::format};
    item.refreshMenuItems();
    EXPECT_EQ(item.menuItem()->title, cancelProcessing);
    phase = {Phase::Kind::recording, DictationMode::fast};
    EXPECT_EQ(item.menuItem()->title, cancelProcessing);  // until it is refreshed
    // The action calls onCancel, which sets the phase back to idle, and then refreshes by itself:
    // the row hides without a refresh from the test.
    item.menuItem()->action();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(item.menuItem()->visible);
}

TEST(DictationStatusItems, PermissionWarnings) {
    bool mic = false, trusted = false;
    int changes = 0;
    DictationPermissions permissions(true, {[&] { return mic; }, [&] { return trusted; }});
    permissions.onChanged = [&] { ++changes; };
    std::vector<StatusMenuRow> rows;
    // Position 5 lies past the end of an empty list, and the row still lands at index 0.
    EXPECT_EQ(permissions.buildMenuItems(rows, 5), 1);
    EXPECT_FALSE(permissions.refresh());  // unchanged from the start: nothing fires, even unshown
    EXPECT_EQ(changes, 0);
    const std::string micMissing = L10n::localized("dictation.permissions.microphoneMissing");
    const std::string axMissing = L10n::localized("dictation.permissions.accessibilityMissing");
    EXPECT_EQ(permissions.warnings(), (std::vector<std::string>{micMissing, axMissing}));

    // Hidden by hand to show that the refresh sets the visibility again and not just the title.
    rows[0].visible = false;
    mic = true;
    EXPECT_TRUE(permissions.refresh());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(rows[0].visible);
    EXPECT_EQ(rows[0].title, axMissing);
    EXPECT_FALSE(rows[0].enabled);
    mic = false;
    permissions.refresh();
    EXPECT_EQ(rows[0].title, micMissing + L10n::localized("dictation.common.listSeparator") + axMissing);
    trusted = true;
    EXPECT_TRUE(permissions.refreshAccessibility());
    EXPECT_EQ(rows[0].title, micMissing);
    // Microphone granted, microphone lost and Accessibility granted make three changes.
    EXPECT_EQ(changes, 3);
    mic = true;
    permissions.refresh();
    EXPECT_FALSE(rows[0].visible);

    // Without the Accessibility warning, a change still tells the listeners.
    bool trust = false;
    int quiet = 0;
    DictationPermissions micOnly(false, {[] { return true; }, [&] { return trust; }});
    micOnly.onChanged = [&] { ++quiet; };
    micOnly.refresh();
    EXPECT_TRUE(micOnly.warnings().empty());
    trust = true;
    EXPECT_TRUE(micOnly.refreshAccessibility());
    // The first refresh finds the microphone granted and counts as one change; the new trust is
    // the second, though it has no warning to alter.
    EXPECT_EQ(quiet, 2);
}

TEST(DictationWarmUp, ReportSummaryAndJobs) {
    using namespace DictationWarmUp;
    // Seconds are shown as whole milliseconds, rounded to the nearest: 0.0004 gives 0, and 0.0126,
    // which is 12.6 ms, gives 13. An empty job list reads as nothing.
    EXPECT_EQ((Report{{}, 0.0004}).summary(), "warm-up: started nothing in 0 ms");
    EXPECT_EQ((Report{{Job::speechModel, Job::voiceList}, 0.0126}).summary(), "warm-up: started speech-model, voice-list in 13 ms");
    EXPECT_EQ(parseJob("voice-list"), Job::voiceList);
    // Only the hyphenated spelling that the summary prints is understood.
    EXPECT_EQ(parseJob("voiceList"), std::nullopt);

    double now = 10;
    int warmed = 0;
    // The first step moves the fake clock from 10 to 10.25, so the report shows the difference,
    // 250 ms. Of the two steps that return a result, only the job that answered true is listed.
    const Report report = perform({[&] { ++warmed; now += 0.25; }, [] { return false; }, [] { return true; }, [&] { return now; }});
    EXPECT_EQ(warmed, 1);
    EXPECT_EQ(report.summary(), "warm-up: started voice-list in 250 ms");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
