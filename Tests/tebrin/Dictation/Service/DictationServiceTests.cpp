/*
 * Tests that drive the dictation service through its public calls and check what it returns, which
 * callbacks it fires, and what it asks of the recorder and the display. Most follow one path:
 * start, stop, a run on another thread, then delivery when the manual main queue is run. Tests
 * that must look at the service in the middle of processing hold the scripted run first and
 * release it before settling. The rest cover what happens around that path: refusals,
 * cancellation, results that come late, and who owns a recording file at the end.
 */
#include "DictationServiceFixture.h"
#include "tebrin/Dictation/Brindlex/DictationRetryItem.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using State = DictationService::State;
using Kind = ControlOutcome::Kind;
using ErrorKind = DictationService::DictationError::Kind;
using Ending = RecognitionRoutingDecision::Ending;
using test::DictationServiceTest;

// Each row puts a fresh service into a state, makes one request and checks the reply, the state
// afterwards and the errors reported. A refused request answers with the mode already running:
// starting fast during a format recording gives alreadyRecording with format.
TEST_F(DictationServiceTest, OutcomeTableOfStartToggleStopAndCancel) {
    struct Row {
        const char* name;
        std::function<void(DictationService&)> before;
        std::function<ControlOutcome(DictationService&)> request;
        ControlOutcome expected;
        State after;
        std::optional<ErrorKind> error;
    };
    const auto startFormat = [](DictationService& s) { s.start(DictationMode::format, true); };
    const auto processing = [this](DictationService& s) {
        // Held before the stop so that the run can't finish while the row's own request is being
        // made.
        run->hold();
        s.start(DictationMode::translate, true);
        s.stopAndTranscribe(RecordingStopReason::manual);
    };
    const std::vector<Row> rows = {
        {"start while idle", {}, [](auto& s) { return s.start(DictationMode::format, false); },
         ControlOutcome::with(Kind::started, DictationMode::format), State::recording, {}},
        {"start while recording", startFormat, [](auto& s) { return s.start(DictationMode::fast, true); },
         ControlOutcome::with(Kind::alreadyRecording, DictationMode::format), State::recording, ErrorKind::alreadyBusy},
        {"start while processing", processing, [](auto& s) { return s.start(DictationMode::fast, true); },
         ControlOutcome::with(Kind::busyProcessing, DictationMode::translate), State::transcribing, ErrorKind::alreadyBusy},
        {"toggle while idle", {}, [](auto& s) { return s.toggle(DictationMode::translate, true); },
         ControlOutcome::with(Kind::started, DictationMode::translate), State::recording, {}},
        {"toggle while recording", startFormat, [](auto& s) { return s.toggle(DictationMode::fast, true); },
         ControlOutcome::with(Kind::stopped, DictationMode::format), State::transcribing, {}},
        {"stop while idle", {}, [](auto& s) { return s.stopAndTranscribe(RecordingStopReason::manual); },
         ControlOutcome::of(Kind::notRecording), State::idle, {}},
        {"cancel while idle", {}, [](auto& s) { return s.cancel(); }, ControlOutcome::of(Kind::nothingToCancel), State::idle, {}},
        {"cancel while recording", startFormat, [](auto& s) { return s.cancel(); },
         ControlOutcome::of(Kind::cancelledRecording), State::idle, {}},
        {"cancel while processing", processing, [](auto& s) { return s.cancel(); },
         ControlOutcome::of(Kind::cancelledProcessing), State::idle, {}},
    };
    // The toggle row that ends in transcribing needs no hold: the result waits on the main queue,
    // which isn't run until the state has been checked.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto service = makeService();
        // Rows that begin idle leave this function empty, and an empty std::function tests false.
        if (row.before) row.before(*service);
        std::vector<ErrorKind> errors;
        // Attached after the preparation, so the list holds errors from the row's own request
        // alone.
        service->onError = [&](const DictationService::DictationError& e) { errors.push_back(e.kind); };
        EXPECT_EQ(row.request(*service).label(), row.expected.label());
        EXPECT_EQ(service->state, row.after);
        // Comparing whole lists also catches an error reported twice, not just a missing or wrong
        // one.
        EXPECT_EQ(errors, row.error ? std::vector<ErrorKind>{*row.error} : std::vector<ErrorKind>{});
        // Must come before the reset: destroying the service waits for its run, and a run still
        // held would block the test.
        run->release();
        service.reset();
        // Clears deliveries left by this row's service, so that they don't run in the middle of
        // the next row.
        queue.runPending();
    }
}

// Follows settings from the configuration to the recorder and the display, and checks that the
// recorder is started before the display opens.
TEST_F(DictationServiceTest, StartPassesTheSettingsToTheRecorderAndOpensThePreview) {
    config.maxRecordingSeconds = 120;
    config.sounds = false;
    config.autoStopSilence = true;
    config.autoStopSilenceSeconds = 2.5;
    config.muteOutputFallback = "media_key";
    config.listeningDisplay = ListeningDisplay::realtimeHandsfree;
    // Reduced to "ja" for the dictionary lookup, which is why the two Japanese terms turn up as
    // the preview's vocabulary, joined with "、".
    config.spokenLanguage = "ja_JP";
    config.voiceKeyHandsfree = "fn";
    config.whisperModel = "/models/ggml-large-v3-turbo.bin";
    auto service = makeService();
    EXPECT_TRUE(service->handsFree);  // before the first dictation
    std::vector<State> states;
    service->onStateChanged = [&](State s) { states.push_back(s); };
    EXPECT_EQ(service->start(DictationMode::fast, true), ControlOutcome::with(Kind::started, DictationMode::fast));
    const std::string vocab = "ウブントゥ、クーベネティス";
    // 2.5 seconds of silence reads "1/25" in the log. The stop key is the hands-free one because
    // the second argument of start() was true.
    EXPECT_EQ(calls, (std::vector<std::string>{"recorder.start max=120 sounds=0 silence=1/25 mute=1 fallback=media_key",
                                               "preview.start vocab=" + vocab + " mini=0 to=- stop=fn blur=0"}));
    EXPECT_EQ(states, std::vector<State>{State::recording});
    // The model whisper-cli loads at the stop key is read while the user speaks.
    EXPECT_EQ(modelsReadAhead, std::vector<std::string>{"/models/ggml-large-v3-turbo.bin"});
    recorder->readyToSpeak();  // from the recorder's thread: reaches the display on the main queue
    // The newest entry is still the preview's start, which shows that the handler only queued its
    // work.
    EXPECT_EQ(calls.back(), "preview.start vocab=" + vocab + " mini=0 to=- stop=fn blur=0");
    queue.runPending();
    EXPECT_EQ(calls.back(), "preview.readyToSpeak");
}

// Three ways a start can meet the microphone permission: refused while opening the device, refused
// beforehand, and not yet decided. They differ in the reply, in whether a question is asked, and
// in whether the state can change later.
TEST_F(DictationServiceTest, MicrophoneGrantsAndRefusals) {
    {  // Refused by the sound server when the device opens: its own outcome, nothing recording.
        auto service = makeService();
        recorder->startFailure = Recorder::RecorderError::Kind::microphoneDenied;
        std::vector<ErrorKind> errors;
        service->onError = [&](const DictationService::DictationError& e) { errors.push_back(e.kind); };
        EXPECT_EQ(service->start(DictationMode::fast, true).label(), "microphone_denied");
        EXPECT_EQ(errors, std::vector<ErrorKind>{ErrorKind::microphoneDenied});
        EXPECT_EQ(service->state, State::idle);
        // The same service is tried again with another failure, so this also checks that the first
        // refusal left it able to start.
        recorder->startFailure = Recorder::RecorderError::Kind::noInputDevice;
        std::string text;
        service->onError = [&](const DictationService::DictationError& e) { text = e.description(); };
        EXPECT_EQ(service->start(DictationMode::fast, true).label(), "recorder_failed");
        EXPECT_EQ(text, "no usable audio input device");
        EXPECT_EQ(service->state, State::idle);
        EXPECT_TRUE(modelsReadAhead.empty());  // nothing is recorded, so nothing will be transcribed
    }
    {  // Already denied: no question is asked and the caller is not told to wait.
        access = DictationService::MicrophoneAuthorization::denied;
        auto service = makeService();
        std::vector<std::string> errors;
        service->onError = [&](const DictationService::DictationError& e) { errors.push_back(e.description()); };
        EXPECT_EQ(service->start(DictationMode::fast, true).label(), "microphone_denied");
        EXPECT_EQ(errors, std::vector<std::string>{"microphone access denied"});
        EXPECT_FALSE(pendingAccessAnswer);
        // This covers the block above too: the fake recorder throws before it logs, and neither
        // failed start opened a display.
        EXPECT_TRUE(calls.empty());
    }
    for (bool granted : {true, false}) {  // Not decided yet: pending, and the answer decides.
        SCOPED_TRACE(granted);
        access = DictationService::MicrophoneAuthorization::notDetermined;
        calls.clear();
        auto service = makeService();
        std::vector<ErrorKind> errors;
        service->onError = [&](const DictationService::DictationError& e) { errors.push_back(e.kind); };
        EXPECT_EQ(service->start(DictationMode::format, false).label(), "microphone_pending");
        // Asserted, not merely expected, because calling an empty std::function below would throw.
        ASSERT_TRUE(pendingAccessAnswer);
        // The status changes together with the answer, so a service that reads it again when the
        // answer arrives sees the same decision.
        access = granted ? DictationService::MicrophoneAuthorization::authorized : DictationService::MicrophoneAuthorization::denied;
        // The slot is emptied before the callback runs, so in the second round a filled slot can
        // only mean a new question.
        std::exchange(pendingAccessAnswer, nullptr)(granted);
        EXPECT_EQ(service->state, State::idle);  // only on the main queue
        queue.runPending();
        EXPECT_EQ(service->state, granted ? State::recording : State::idle);
        EXPECT_EQ(errors, granted ? std::vector<ErrorKind>{} : std::vector<ErrorKind>{ErrorKind::microphoneDenied});
        // The start asked for false. Once granted that value is taken over; when refused the
        // service keeps the true it began with.
        EXPECT_EQ(service->handsFree, !granted);  // a granted start was a held one
    }
}

// Two automatic stops are queued before the main queue runs. The first decides the reason, and the
// second leaves no trace in the state or the log.
TEST_F(DictationServiceTest, FirstStopReasonWinsAndOnlyAutomaticStopsAreLogged) {
    auto service = makeService();
    service->start(DictationMode::fast, true);
    recorder->autoStop(RecordingStopReason::silenceAfterSpeech);  // the recorder's own thread
    recorder->autoStop(RecordingStopReason::maxDurationReached);
    queue.runPending();
    EXPECT_EQ(service->lastStopReason, RecordingStopReason::silenceAfterSpeech);
    EXPECT_TRUE(logged("recording stopped automatically: silence_after_speech"));
    EXPECT_FALSE(logged("max_duration"));
    // The automatic stop has already moved the service on to transcribing, so a manual stop finds
    // no recording to end.
    EXPECT_EQ(service->stopAndTranscribe(RecordingStopReason::manual).label(), "not_recording");
    ASSERT_TRUE(settle(*service));

    // A second recording on the same service shows that the earlier reason doesn't stick, and that
    // a manual stop writes no line about stopping automatically.
    service->start(DictationMode::fast, true);
    EXPECT_EQ(service->stopAndTranscribe(RecordingStopReason::manual).label(), "stopped(fast)");
    ASSERT_TRUE(settle(*service));
    EXPECT_FALSE(logged("recording stopped automatically: manual"));
}

// Goes through every stop reason in format mode. Formatting is planned when the speaker finished,
// by key or by falling silent; for other reasons, such as reaching the maximum length, the text
// counts as cut off and is left unformatted.
TEST_F(DictationServiceTest, StopReasonsDecideWhetherTheTranscriptIsComplete) {
    auto service = makeService();
    for (RecordingStopReason reason : allRecordingStopReasons) {
        SCOPED_TRACE(std::string(logLabel(reason)));
        service->start(DictationMode::format, true);
        service->stopAndTranscribe(reason);
        // The service must be idle before the next round, or the next start would be refused as
        // busy and the last request would be an old one.
        ASSERT_TRUE(settle(*service));
        const bool complete = reason == RecordingStopReason::manual || reason == RecordingStopReason::silenceAfterSpeech;
        const DictationRunRequest& request = run->requests.back();
        EXPECT_EQ(request.stopReason, reason);
        EXPECT_EQ(request.plan.shouldFormat, complete);
        EXPECT_EQ(request.plan, TranscriptPostProcessPlan::plan(DictationMode::format, TranscriptCompletion::of(reason)));
    }
}

TEST_F(DictationServiceTest, ARecordingWithoutAudioEndsIdleWithoutAnError) {
    auto service = makeService();
    service->start(DictationMode::fast, true);
    // Read when the recording stops, so setting it after the start is early enough.
    recorder->producesAudio = false;
    bool errored = false;
    service->onError = [&](const auto&) { errored = true; };
    EXPECT_EQ(service->stopAndTranscribe(RecordingStopReason::manual).label(), "no_audio");
    EXPECT_EQ(service->state, State::idle);
    EXPECT_FALSE(errored);
    EXPECT_EQ(calls.back(), "preview.hide");
    // The chosen reason is cleared so the next recording can be stopped afresh, while the last
    // reason stays readable.
    EXPECT_FALSE(service->stopArbitrator.chosenReason);
    EXPECT_EQ(service->lastStopReason, RecordingStopReason::manual);
}

// Walks one service through changes that arrive while a recording runs, clearing the log before
// each part so that the expected entries belong to that change alone.
TEST_F(DictationServiceTest, HandsFreeLatchRetargetAndSettingsChangesDuringARecording) {
    config.listeningDisplay = ListeningDisplay::instant;
    auto service = makeService();
    // False makes this a held recording, which is the state that becameHandsFree() turns into a
    // latched one.
    service->start(DictationMode::fast, false);
    calls.clear();
    service->becameHandsFree();
    EXPECT_TRUE(service->handsFree);
    EXPECT_TRUE(calls.empty());  // the instant display stays as it is

    config.listeningDisplay = ListeningDisplay::realtime;
    // The held recording is cancelled and a new one started, so that the latch is tried on a
    // recording begun under the realtime display.
    service->cancel();
    service->start(DictationMode::format, false);
    calls.clear();
    service->becameHandsFree();
    // A repeated latch changes nothing, so the preview is switched once, not twice.
    service->becameHandsFree();
    EXPECT_EQ(calls, std::vector<std::string>{"preview.switchToLive to=- stop=fn blur=1"});
    EXPECT_TRUE(logged("dictation: the held recording latched — showing the live preview"));

    calls.clear();
    config.outputLanguage = "en";
    service->retarget(DictationMode::format);  // the same mode: nothing
    service->retarget(DictationMode::translate);
    ASSERT_EQ(calls.size(), 1u);
    // Built with the preview's own formatter and the real label functions, so the test doesn't fix
    // their wording. Besides naming the language, the stop key moves from the hands-free key to
    // the translate key.
    EXPECT_EQ(calls[0], "preview.retarget " + test::FakePreview::describe({Config::languageNameInInterface("en"),
                                                                         triggerLabel(config.hotkeyTranslate), true}));
    EXPECT_TRUE(logged("dictation: the recording now runs as translate (was format)"));
    EXPECT_EQ(service->mode, DictationMode::translate);

    calls.clear();
    Config before = config, after = config;
    // Auto-stop is off on both sides and only the seconds differ, yet the recorder is still told:
    // 4 seconds with silence off is logged as "0/40".
    before.autoStopSilence = after.autoStopSilence = false;
    after.autoStopSilenceSeconds = 4;
    service->reconcileActiveRecording(before, after);
    after.maxRecordingSeconds = 60;
    // Passing the same settings twice gives no difference, so the 60 set just before doesn't reach
    // the recorder.
    service->reconcileActiveRecording(after, after);  // nothing changed
    // Makes the two sides equal again, so the step from 60 to 90 is the one difference left and
    // the silence settings aren't sent a second time.
    before = after;
    after.maxRecordingSeconds = 90;
    service->reconcileActiveRecording(before, after);
    EXPECT_EQ(calls, (std::vector<std::string>{"recorder.silence 0/40", "recorder.max 90"}));

    service->cancel();
    calls.clear();
    service->retarget(DictationMode::fast);  // outside a recording: nothing
    service->becameHandsFree();
    // These two still differ in the maximum length, so an entry would appear here if the service
    // didn't check that it is recording.
    service->reconcileActiveRecording(before, after);
    EXPECT_TRUE(calls.empty());
}

// Five requests leave two entries. Prewarming is skipped while permission is undecided and when
// one is already requested; cancelling is skipped when none is outstanding.
TEST_F(DictationServiceTest, PrewarmOnlyWhenIdleAuthorisedAndNotYetAsked) {
    auto service = makeService();
    access = DictationService::MicrophoneAuthorization::notDetermined;
    service->prewarmRecorder();
    access = DictationService::MicrophoneAuthorization::authorized;
    service->prewarmRecorder();
    service->prewarmRecorder();
    service->cancelRecorderPrewarm();
    service->cancelRecorderPrewarm();
    EXPECT_EQ(calls, (std::vector<std::string>{"recorder.prewarm", "recorder.cancelPrewarm"}));
}

// Records the callbacks as one list of events to pin their order for a formatted text, an empty
// result and a failure, with the display's last call checked for each.
TEST_F(DictationServiceTest, DeliveryOrderWarningsAndTheDisplay) {
    auto service = makeService();
    std::vector<std::string> events;
    service->onStateChanged = [&](State s) { events.push_back("state " + std::string(rawValue(s))); };
    service->onPostProcessWarning = [&](const std::string& line) { events.push_back("warning " + line); };
    // The result can be null, which is the case when nothing was transcribed; "-" stands for that
    // as well as for a missing recognised text.
    service->onTranscript = [&](const std::string& text, const auto& result) {
        events.push_back("transcript " + text + " recognized=" + (result ? result->recognizedText.value_or("-") : "-"));
    };
    service->onEnding = [&](const Ending&) { events.push_back("ending"); };
    run->next = transcript("Formatted.", "formatted");
    // A reference into the scripted outcome, so the warning and the failure are added to what the
    // run will return.
    auto& processed = std::get<DictationRun::Transcript>(run->next.value).processed;
    processed.warning = "model busy";
    processed.translationFailure = FormatReason{"no pair", "shown", std::nullopt};
    service->start(DictationMode::format, true);
    run->hold();  // the step is read while the run has not reported one yet
    service->stopAndTranscribe(RecordingStopReason::manual);
    EXPECT_EQ(service->processingStep(), "recognition");
    run->release();
    ASSERT_TRUE(settle(*service));
    // The state is idle before any warning or text goes out, so a receiver that looks at the
    // service from its callback finds it finished. Warnings come before the text, and a transcript
    // brings no "ending" event.
    EXPECT_EQ(events, (std::vector<std::string>{"state recording", "state transcribing", "state idle",
                                                "warning unformatted: model busy", "warning untranslated: no pair",
                                                "transcript Formatted. recognized=formatted"}));
    EXPECT_EQ(calls.back(), "preview.finish");
    EXPECT_FALSE(service->processingStep());

    // A wait note keeps the display up; an empty transcript ends it; a failure hides it.
    service->waitNoteAfterTranscript = "editing";
    service->start(DictationMode::fast, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(calls.back(), "preview.hold editing");
    EXPECT_FALSE(service->waitNoteAfterTranscript);

    events.clear();
    // Nothing transcribed still calls the transcript handler, with empty text and no result, and
    // then the ending. The empty text is why the expected line has two spaces.
    run->next = ending(Ending::nothingTranscribed());
    service->start(DictationMode::fast, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(events, (std::vector<std::string>{"state recording", "state transcribing", "state idle",
                                                "transcript  recognized=-", "ending"}));
    EXPECT_EQ(calls.back(), "preview.finish");

    events.clear();
    std::string error;
    service->onError = [&](const DictationService::DictationError& e) { events.push_back("error " + e.description()); };
    // The error's own text reaches the error handler, which runs before the ending. The transcript
    // handler isn't called for a failure.
    run->next = ending(Ending::failed("flash"), "whisper-cli exited with status 3");
    service->start(DictationMode::fast, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(events, (std::vector<std::string>{"state recording", "state transcribing", "state idle",
                                                "error whisper-cli exited with status 3", "ending"}));
    EXPECT_EQ(calls.back(), "preview.hide");
}

// Cancels a held run, starts a second one on a file, then lets both finish. Both would return the
// same text, so a single "transcript late" shows that one of the two results was dropped.
TEST_F(DictationServiceTest, CancelDuringProcessingDropsTheLateResult) {
    // With both settings on, the recording is kept past recognition, so the cancelled run has a
    // file that must be cleaned up.
    config.saveDictationAudio = config.showBetaSettingsPanes = true;
    auto service = makeService();
    std::vector<std::string> events;
    service->onTranscript = [&](const std::string& text, const auto&) { events.push_back("transcript " + text); };
    service->onEnding = [&](const Ending& e) { events.push_back(e == Ending::cancelled() ? "cancelled" : "other ending"); };
    service->onAwaitingServerChanged = [&](bool waiting) { events.push_back(waiting ? "awaiting" : "not awaiting"); };
    run->hold();
    run->next = transcript("late");
    service->start(DictationMode::fast, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    const std::filesystem::path first = recorder->file;
    // Guarantees that the request is in the list before its callback is taken from it.
    ASSERT_TRUE(run->waitUntilRunning());
    // Called from the test as the run would do it; the service hears of it once the queue runs.
    run->requests.back().onAwaitingServer(true);
    queue.runPending();
    const auto token = service->processingCancellation;
    // The waiting state is tied to the token of the run that reported it, not to a bare flag,
    // which lets progress be matched to its own run.
    EXPECT_EQ(service->awaitingServerFor, token);

    EXPECT_EQ(service->cancel().label(), "cancelled_processing");
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(service->state, State::idle);
    // The waiting state is taken back before the ending is announced, and both happen inside
    // cancel(), without running the queue.
    EXPECT_EQ(events, (std::vector<std::string>{"awaiting", "not awaiting", "cancelled"}));

    // A new dictation of a file starts while the old run still works; the old run's delivery and
    // progress must not touch it.
    const std::filesystem::path userFile = dir / "mine.wav";
    test::writeFile(userFile, "RIFF");
    service->transcribeFile(userFile, DictationMode::fast);
    const auto second = service->processingCancellation;
    // Lets both runs through, the cancelled one as well as the one on the user's file.
    run->release();
    ASSERT_TRUE(settle(*service));
    EXPECT_TRUE(logged("dictation: work finished after the cancel — result dropped (cancelled)"));
    EXPECT_EQ(events, (std::vector<std::string>{"awaiting", "not awaiting", "cancelled", "transcript late"}));
    EXPECT_FALSE(std::filesystem::exists(first));  // the cancelled run's kept recording is removed
    EXPECT_TRUE(std::filesystem::exists(userFile));  // a user's file is never removed
    // The new work has its own token, so cancelling the first leaves the second running.
    EXPECT_NE(second, token);
}

// Checks when a finished recording is offered to the transcript handler, and that the recorder's
// file is gone afterwards whichever way it went. Keeping needs both settings and a real
// transcript.
TEST_F(DictationServiceTest, TheRecordingsLifetime) {
    struct Row {
        const char* name;
        bool save, beta;
        DictationRun::Outcome result;
        bool receiverTakes;
        bool offered;
    };
    const std::vector<Row> rows = {
        {"not kept", false, false, transcript("text"), false, false},
        {"kept only with both settings", true, false, transcript("text"), false, false},
        {"kept and taken", true, true, transcript("text"), true, true},
        {"kept but not taken", true, true, transcript("text"), false, true},
        {"nothing heard is not kept", true, true, ending(Ending::nothingTranscribed()), false, false},
        {"a failure is not kept", true, true, ending(Ending::failed(""), "boom"), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        config.saveDictationAudio = row.save;
        config.showBetaSettingsPanes = row.beta;
        run->next = row.result;
        auto service = makeService();
        std::optional<std::filesystem::path> offered, taken;
        service->onTranscript = [&](const std::string&, const auto&) {
            // The recording and its length are there for the duration of this callback; after
            // delivery both are empty again, as checked below.
            offered = service->recordingForTranscript;
            EXPECT_EQ(service->spokenSecondsForTranscript, 2.5);
            if (row.receiverTakes && offered) {
                taken = dir / "taken.wav";
                // Taking the path out of the service is what claims the file. With nothing left in
                // the field the service has nothing to delete, and the rename moves the recording
                // to its new owner.
                std::filesystem::rename(*std::exchange(service->recordingForTranscript, std::nullopt), *taken);
            }
        };
        service->start(DictationMode::fast, true);
        service->stopAndTranscribe(RecordingStopReason::manual);
        ASSERT_TRUE(settle(*service));
        EXPECT_EQ(offered.has_value(), row.offered);
        // Holds for each row: the file was either moved away by the receiver or removed by the
        // service.
        EXPECT_FALSE(std::filesystem::exists(recorder->file));
        EXPECT_EQ(taken && std::filesystem::exists(*taken), row.receiverTakes);
        EXPECT_FALSE(service->recordingForTranscript);
        EXPECT_FALSE(service->spokenSecondsForTranscript);
        std::filesystem::remove(dir / "taken.wav");
    }
}

// whisper failing does not cost the user the words: the recording goes to the keeper before it is
// deleted, as an item to recognise here again with the steps still ahead, and the ending names the
// model to mend and where the recording waits (or, when the recogniser itself stopped, says so
// without naming the model). A cancellation, another recogniser's failure, a keep
// that failed and a file of the user's leave the ending as it was.
TEST_F(DictationServiceTest, ARecordingWhisperFailedOnIsKeptToRecogniseAgain) {
    using WhisperError = Transcriber::TranscriberError;
    // Carries the transcriber's own error type, unlike the fixture's ending(), which wraps a plain
    // runtime_error. That difference separates the rows that are kept from the one for another
    // recogniser.
    const auto whisperFailed = [](WhisperError error) {
        return DictationRun::Outcome::ending(Ending::failed("as the run said"), std::move(error));
    };
    const WhisperError broken = WhisperError::exited(1, "failed to load model", 20);
    // "offered" says whether the keeper is called at all, and "keepWorks" is its answer. The
    // ending changes when both are true; a keeper that returns false leaves the run's own text.
    struct Row {
        const char* name;
        DictationRun::Outcome result;
        bool keepWorks;
        bool offered;
        std::string flash;
    };
    // The two signal rows differ in the number alone: 9 is reported as stopped from outside and
    // named SIGKILL, while 11 counts as a crash and names the model by its file name,
    // ggml-broken.bin.
    const std::vector<Row> rows = {
        {"a model whisper cannot load", whisperFailed(broken), true, true,
         L10n::localized("dictation.flash.whisperError.kept", {"ggml-broken.bin"})},
        {"no model", whisperFailed(WhisperError::modelMissing("/models/ggml-broken.bin")), true, true,
         L10n::localized("dictation.flash.whisperModelMissing.kept")},
        // Killed mid-recognition: the recogniser stopped, which says nothing against the model.
        {"a whisper helper that ended", whisperFailed(WhisperError::helperEnded(9)), true, true,
         "whisper stopped before it finished — the recording is kept: Try Again in the status menu"},
        // A whisper-cli killed from outside says so, by its signal; one that crashed names the model.
        {"a whisper-cli stopped by a signal", whisperFailed(WhisperError::endedBySignal(9, "/models/ggml-broken.bin", "", 0)), true, true,
         "whisper was stopped by SIGKILL before it finished — the recording is kept: Try Again in the status menu"},
        {"a whisper-cli that crashed", whisperFailed(WhisperError::endedBySignal(11, "/models/ggml-broken.bin", "", 0)), true, true,
         L10n::localized("dictation.flash.whisperError.kept", {"ggml-broken.bin"})},
        {"a keep that failed", whisperFailed(broken), false, true, "as the run said"},
        {"cancelled", whisperFailed(WhisperError::cancelled()), true, false, "as the run said"},
        {"another recogniser", ending(Ending::failed("as the run said"), "boom"), true, false, "as the run said"},
    };
    config.spokenLanguage = "en";
    config.whisperModel = "/models/ggml-broken.bin";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<DictationRetryItem, std::string>> offered;  // with the recording's bytes then
        // Replaced before each service is made. The bytes are read inside the call because the
        // recording is deleted once the keeper returns.
        env.keepFailedRecording = [&](const DictationRetryItem& item, const std::filesystem::path& wav) {
            offered.emplace_back(item, test::readFile(wav));
            return row.keepWorks;
        };
        run->next = row.result;
        auto service = makeService();
        std::vector<Ending> endings;
        service->onEnding = [&](const Ending& e) { endings.push_back(e); };
        service->start(DictationMode::format, true);
        service->stopAndTranscribe(RecordingStopReason::manual);
        ASSERT_TRUE(settle(*service));
        ASSERT_EQ(endings.size(), 1u);
        EXPECT_EQ(endings[0], Ending::failed(row.flash));
        EXPECT_FALSE(std::filesystem::exists(recorder->file));  // the keeper holds its own copy
        ASSERT_EQ(offered.size(), row.offered ? 1u : 0u);
        // For rows that offer nothing, the unchanged ending and the empty list are the whole
        // check.
        if (!row.offered) continue;
        const DictationRetryItem& item = offered[0].first;
        EXPECT_EQ(offered[0].second, "RIFF");
        EXPECT_TRUE(item.recognizedHere());
        EXPECT_EQ(item.language, "en");
        // The recorder's 2.5 seconds, turned into milliseconds.
        EXPECT_EQ(item.kind.audioDurationMs, 2500);
        // The item stores the full error text, not the short message shown to the user.
        EXPECT_EQ(item.lastFailure, std::get<WhisperError>(*row.result.ended()->error).what());
        // Recognition is the part to be repeated, so the steps still ahead in format mode are
        // formatting alone.
        EXPECT_EQ(item.rest, std::vector<ServerStep>{ServerStep{ServerStep::Kind::localFormat}});
    }
    // Try Again finishes the dictation as its mode asked: a translation kept keeps its translate step.
    std::vector<DictationRetryItem> translated;
    env.keepFailedRecording = [&](const DictationRetryItem& item, const std::filesystem::path&) {
        translated.push_back(item);
        return true;
    };
    run->next = rows[0].result;
    {
        auto service = makeService();
        service->start(DictationMode::translate, true);
        service->stopAndTranscribe(RecordingStopReason::manual);
        ASSERT_TRUE(settle(*service));
    }
    ASSERT_EQ(translated.size(), 1u);
    ASSERT_FALSE(translated[0].rest.empty());
    // Checked as the last step, because translation has to work on the finished text; steps before
    // it are left open.
    EXPECT_EQ(translated[0].rest.back(), ServerStep{ServerStep::Kind::localTranslate});
    // A file the user dictates is theirs and stays where it is: nothing is kept.
    std::vector<DictationRetryItem> fromFile;
    env.keepFailedRecording = [&](const DictationRetryItem& item, const std::filesystem::path&) {
        fromFile.push_back(item);
        return true;
    };
    // The same failure that was kept for a recording, so the one thing that differs here is where
    // the audio came from.
    run->next = whisperFailed(broken);
    auto service = makeService();
    test::writeFile(dir / "mine.wav", "RIFF");
    service->transcribeFile(dir / "mine.wav", DictationMode::fast);
    ASSERT_TRUE(settle(*service));
    EXPECT_TRUE(fromFile.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "mine.wav"));
}

// Holds the run to inspect its request and to send progress by hand, first while it works and then
// after it has ended.
TEST_F(DictationServiceTest, TheRunGetsThePromptsTheDictionaryAndItsProgressReachesTheDisplay) {
    test::writeFile(dir / "config" / "prompt.txt", "Format this.");
    // Spaces are trimmed, case is lowered and the region is dropped, so this still finds the "ja"
    // dictionary with its two entries.
    config.spokenLanguage = " JA_jp ";
    auto service = makeService();
    run->hold();
    service->start(DictationMode::translate, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    ASSERT_TRUE(run->waitUntilRunning());
    // A copy, so its callbacks can still be called after the run has finished.
    const DictationRunRequest request = run->requests.back();
    EXPECT_EQ(request.systemPrompt, "Format this.");
    EXPECT_EQ(request.translatePrompt, "");  // missing file
    // A prompt file that doesn't exist is an ordinary case: it counts as empty and nothing is
    // logged.
    EXPECT_FALSE(logged("translate-prompt.txt cannot be read"));
    EXPECT_EQ(request.vocab, "ウブントゥ、クーベネティス");
    EXPECT_EQ(request.dictionary.entries.size(), 2u);
    EXPECT_EQ(request.cancellation, service->processingCancellation);
    // Progress goes through the main queue, so the display isn't touched until the queue runs; the
    // order of the two stages is kept.
    request.onStage(DictationPostProcess::Stage::formatting);
    request.onStage(DictationPostProcess::Stage::translating);
    queue.runPending();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"preview.formatting", "preview.translating"}));
    run->release();
    ASSERT_TRUE(settle(*service));
    request.onStage(DictationPostProcess::Stage::formatting);  // a finished run reports nothing
    queue.runPending();
    // The late stage added no entry, so the finished display isn't opened again.
    EXPECT_EQ(calls.back(), "preview.finish");
}

// A prompt file that is there and does not read counts as empty, and the log says why: the
// user's own prompt is never taken for an empty file.
TEST_F(DictationServiceTest, APromptFileThatDoesNotReadIsSaidWithItsReason) {
    // A directory under the prompt's name: it exists, but it isn't a file that can be read.
    std::filesystem::create_directories(dir / "config" / "prompt.txt");
    // Opening a FIFO for reading blocks until there is a writer. The kind of file therefore has to
    // be checked before it is opened, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "config" / "translate-prompt.txt").c_str(), 0600), 0);
    auto service = makeService();
    service->start(DictationMode::translate, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    ASSERT_TRUE(settle(*service));
    ASSERT_FALSE(run->requests.empty());
    EXPECT_EQ(run->requests.back().systemPrompt, "");
    EXPECT_TRUE(logged("[WARN] prompt.txt cannot be read (is not a regular file) — it counts as empty")) << log();
    EXPECT_TRUE(logged("[WARN] translate-prompt.txt cannot be read (is not a regular file) — it counts as empty")) << log();
}

TEST_F(DictationServiceTest, AStuckLiveRecogniserDoesNotHoldUpTheRun) {
    // Declared before the service so that it is destroyed after it. A promise destroyed without a
    // value makes its future ready with an error, which would end the wait this test needs.
    std::promise<void> never;
    shutdown = PreviewShutdown{never.get_future().share()};  // never completes
    run->next = transcript("done");
    auto service = makeService();
    std::string text;
    service->onTranscript = [&](const std::string& t, const auto&) { text = t; };
    service->start(DictationMode::fast, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    // Succeeds although the preview's future stays open: the service gives up waiting after the
    // fixture's 50 ms and carries on with the run.
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(text, "done");
    EXPECT_TRUE(logged("dictation: the live recogniser did not shut down within 50 ms"));
}

// A file can't be dictated during a recording. The refusal is reported as busy, and the recording
// keeps its state and its mode, fast, although format was asked for.
TEST_F(DictationServiceTest, TranscribeFileWhileRecordingLeavesTheRecordingRunning) {
    auto service = makeService();
    service->start(DictationMode::fast, true);
    std::vector<ErrorKind> errors;
    service->onError = [&](const DictationService::DictationError& e) { errors.push_back(e.kind); };
    service->transcribeFile(dir / "x.wav", DictationMode::format);
    EXPECT_EQ(errors, std::vector<ErrorKind>{ErrorKind::alreadyBusy});
    EXPECT_EQ(service->state, State::recording);
    EXPECT_EQ(service->mode, DictationMode::fast);
}

// The text before the caret is read as a recording starts and goes to that recording's run only:
// not to a start that failed or was refused, and not to a dictated file.
TEST_F(DictationServiceTest, TheTextBeforeTheCaretReadAtTheStartGoesToThatRecordingsRun) {
    auto service = makeService();
    std::vector<std::shared_ptr<ScreenContext::Pending>> begun;
    // Stands in for reading the screen. Each call adds a new finished object to the list, so its
    // size counts the reads and its elements can be compared by identity.
    service->beginScreenContext = [&](const Config&) {
        begun.push_back(std::make_shared<ScreenContext::Pending>());
        begun.back()->finish("Item ① milk");
        return begun.back();
    };
    recorder->startFailure = Recorder::RecorderError::Kind::noInputDevice;
    service->start(DictationMode::fast, true);
    EXPECT_TRUE(begun.empty()) << "no read for a recording that never started";
    recorder->startFailure.reset();

    service->start(DictationMode::fast, true);
    ASSERT_EQ(begun.size(), 1u);
    // The same object, not an equal one: the service holds the read that was begun for this
    // recording.
    EXPECT_EQ(service->screenContext, begun[0]);
    // A refused start must neither begin another read nor replace the one that belongs to the
    // running recording.
    service->start(DictationMode::format, true);  // refused: a recording runs
    EXPECT_EQ(begun.size(), 1u);
    service->stopAndTranscribe(RecordingStopReason::manual);
    ASSERT_TRUE(settle(*service));
    // One request after three starts: the failed one and the refused one made no run.
    ASSERT_EQ(run->requests.size(), 1u);
    EXPECT_EQ(run->requests[0].screenContext, begun[0]);
    EXPECT_EQ(run->requests[0].screenContext->text(), "Item ① milk");
    EXPECT_FALSE(service->screenContext) << "spent by its run";

    // A read begun for a recording that was cancelled does not reach a file dictated next.
    service->start(DictationMode::fast, true);
    service->cancel();
    service->transcribeFile(dir / "x.wav", DictationMode::fast);
    ASSERT_TRUE(settle(*service));
    // The cancelled recording made no request, so the second entry belongs to the file.
    ASSERT_EQ(run->requests.size(), 2u);
    EXPECT_FALSE(run->requests[1].screenContext);
}

// Destroys the service while a result is on its way. With keeping turned on the recording still
// exists at that point, and since nobody is left to take it, the delivery itself has to delete it.
TEST_F(DictationServiceTest, ADeliveryAfterTheServiceIsGoneRemovesTheKeptRecording) {
    config.saveDictationAudio = config.showBetaSettingsPanes = true;
    run->next = transcript("text");
    auto service = makeService();
    service->start(DictationMode::fast, true);
    service->stopAndTranscribe(RecordingStopReason::manual);
    // Copied now, because the recorder is destroyed together with the service.
    const std::filesystem::path file = recorder->file;
    service.reset();  // waits for the run; its delivery finds the service gone
    queue.runPending();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Needs no fixture, as the function is static. Outer whitespace goes, letters are lowered and the
// first part between separators is taken: " EN-us\n" gives "en", and "-zh-Hant" gives "zh" because
// leading separators are skipped. Input made of separators alone gives an empty code.
TEST(DictationServiceLanguage, DictionaryLanguageAndStopKey) {
    const std::vector<std::pair<std::string, std::string>> codes = {
        {"ja_JP", "ja"}, {" EN-us\n", "en"}, {"-zh-Hant", "zh"}, {"auto", "auto"}, {"", ""}, {"--", ""}};
    for (const auto& [setting, code] : codes) EXPECT_EQ(DictationService::dictionaryLanguage(setting), code) << setting;
}

// Shows which key the display names for stopping. A held recording names none; a latched one names
// the translate key in translate mode and otherwise the hands-free key, unless that is "none".
TEST_F(DictationServiceTest, StopKeyShownOnTheDisplay) {
    auto service = makeService();
    struct Row {
        DictationMode mode;
        bool handsFree;
        std::string handsfreeKey, translateKey;
        std::optional<std::string> shown;
    };
    const std::vector<Row> rows = {
        {DictationMode::fast, false, "fn", "ctrl+alt+t", std::nullopt},
        {DictationMode::fast, true, "fn", "ctrl+alt+t", "fn"},
        {DictationMode::format, true, "none", "ctrl+alt+t", std::nullopt},
        {DictationMode::format, true, "option", "ctrl+alt+t", triggerLabel("option")},
        {DictationMode::translate, true, "fn", "ctrl+alt+t", triggerLabel("ctrl+alt+t")},
        // Pressed twice to start, pressed once to stop: the key is named once.
        {DictationMode::format, true, "control:toggle", "ctrl+alt+t", triggerLabel("control")},
        {DictationMode::format, true, "option:hold", "ctrl+alt+t", triggerLabel("option")},
    };
    for (const Row& row : rows) {
        // Mode and latch are set directly on the service, so the choice of key is tested without a
        // recording. The hands-free setting may carry a suffix that is dropped for display:
        // "control:toggle" is shown as the label of "control".
        service->mode = row.mode;
        service->handsFree = row.handsFree;
        config.voiceKeyHandsfree = row.handsfreeKey;
        config.hotkeyTranslate = row.translateKey;
        EXPECT_EQ(service->panelStopKey(config), row.shown) << rawValue(row.mode) << " " << row.handsfreeKey;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
