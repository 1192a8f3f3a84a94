// The question recheck's run with the bundled whisper-cli and libwhisper over a test model that hears
// a chosen text in any audio, and with stand-in scripts where the real program cannot show a case
// (a hang, a crash, binary or huge output).
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "RecheckHome.h"

#include "EndToEnd/WhisperHearing.h"
#include "Platform/WavFile.h"
#include "Platform/fake/FakeSpeechRecognizer.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperLibrary.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Dictation/Recognition/ThreadCount.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace QuestionRecheckRun;
using test::hearingModel;
using test::RecheckHome;
using Kind = QuestionRecheck::Outcome::Kind;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Signal 0 delivers nothing and only asks whether the pid exists. An ended child that nobody has
// reaped still exists, so this turns true after the reaping, not at the moment of death.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0; }

// Polls until the process has gone, at most `seconds`.
bool waitUntilGone(pid_t pid, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!processGone(pid) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more after the loop, so a process that went away during the last 20 ms sleep still
    // counts as gone.
    return processGone(pid);
}

// An in-process engine that records what it was asked.
struct FakeEngine final : ResidentWhisperBackend {
    // Held by shared pointer, because a test moves the engine into a ResidentWhisper and can then
    // reach what it recorded only through its own copy of the pointer. The mutex is there because
    // the engine may be called on a thread other than the one that reads the record.
    struct Record {
        std::mutex lock;
        std::vector<std::string> calls;
        size_t samples = 0;
        // Empty both before the first transcribe and after one that was given no padding; the list
        // of calls tells the two apart.
        std::optional<int> padMs;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
    // Returned for any samples. Its question mark is what turns "明日行く" into "明日行く？" in the tests
    // that use this engine.
    std::string heard = "行きますか？";
    bool loads = true;
    std::optional<ResidentWhisperError> load(const std::string& model) override {
        std::lock_guard guard(record->lock);
        record->calls.push_back("load " + model);
        // The call is recorded before the refusal, so a failed load shows up in the list as well.
        if (!loads) return ResidentWhisperError::library("refused");
        return std::nullopt;
    }
    WhisperHearing transcribe(const std::vector<float>& samples, const std::optional<std::string>&,
                              std::optional<int> padMs, const WhisperAbortFlag&) override {
        std::lock_guard guard(record->lock);
        record->calls.push_back("transcribe");
        record->samples = samples.size();
        record->padMs = padMs;
        return heard;
    }
    void unload() override {
        std::lock_guard guard(record->lock);
        record->calls.push_back("unload");
    }
};

TEST(QuestionRecheckRun, WhisperCliHearsTheRecordingAndItsVerdictSetsTheMark) {
    RecheckHome home;
    const fs::path wav = home.silence(1.5);
    // The empty last argument offers neither a resident whisper nor a speech recogniser, so the
    // hearing has to go through whisper-cli; the "(cli" in the summary confirms it.
    auto pending = Pending::start(wav, home.cli, hearingModel("行きますか？"), home.config, 30, {});
    const auto finished = pending->finish("明日行く", nullptr, false);
    EXPECT_EQ(finished.text, "明日行く？");
    EXPECT_EQ(finished.outcome.kind, Kind::questionApplied);
    const std::string line = home.summary();
    EXPECT_TRUE(line.starts_with("question recheck: whisper=? applied, ")) << line;
    EXPECT_NE(line.find(" (cli, clip whole, head start "), std::string::npos) << line;

    // The second listener takes the other polarity from whisper's reading; no question was heard.
    pending = Pending::start(wav, home.cli, hearingModel("明日は行きません。"), home.config, 30, {});
    // The last argument turns the second listener on. The text changes from 行きます to 行きません while
    // the outcome stays whisperNone, because the outcome speaks of the question mark alone.
    const auto listened = pending->finish("明日は行きます。", nullptr, true);
    EXPECT_EQ(listened.text, "明日は行きません。");
    EXPECT_EQ(listened.outcome.kind, Kind::whisperNone);
    const auto lines = home.info();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "second listener: taken 1 (to-negative 1, to-affirmative 0), 1 differing, whole"),
              lines.end());
}

TEST(QuestionRecheckRun, TheResidentLibraryHearsInProcessAndALibraryItCannotUseLeavesItToWhisperCli) {
    RecheckHome home;
    const fs::path model = hearingModel("行きますか？");
    ResidentWhisper resident(std::make_unique<WhisperLibrary>(test::builtWhisperCLI().parent_path()), 60);
    resident.preload(model.string());  // as a recording starts
    // The wait ends on any state other than idle or loading, so a load that fails ends it too and
    // the assertion below reports the state reached, without using up the 30 seconds.
    const auto loaded = resident.waitFor(
        [](const ResidentWhisper::Published& p) { return p.kind != ResidentWhisper::Published::Kind::idle &&
                                                         p.kind != ResidentWhisper::Published::Kind::loading; },
        Clock::now() + std::chrono::seconds(30));
    ASSERT_EQ(loaded.kind, ResidentWhisper::Published::Kind::loaded);
    // A working whisper-cli is passed as well and would give the same text, so the word "resident"
    // in the summary is what shows which of the two did the hearing.
    auto pending = Pending::start(home.silence(1.5), home.cli, model, home.config, 30, {&resident, nullptr});
    auto finished = pending->finish("明日行く", nullptr, false);
    EXPECT_EQ(finished.text, "明日行く？");
    std::string line = home.summary();
    EXPECT_NE(line.find(" (resident, clip whole, head start "), std::string::npos) << line;

    // A corrupt model makes the resident whisper unusable for the rest of the process: whisper-cli
    // then hears the 15.2 s recording's last 4 seconds, cut into a clip file of its own.
    const fs::path corrupt = home.domain.dir() / "corrupt.bin";
    test::writeFile(corrupt, std::string(4096, 'x'));
    ResidentWhisper broken(std::make_unique<WhisperLibrary>(test::builtWhisperCLI().parent_path()), 60);
    broken.preload(corrupt.string());
    const auto state = broken.waitFor(
        [](const ResidentWhisper::Published& p) { return p.kind == ResidentWhisper::Published::Kind::unusable; },
        Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(state.kind, ResidentWhisper::Published::Kind::unusable);
    // Reading the log also empties it. This drops the lines of the first hearing and of the failed
    // load, so the summary below belongs to the next run.
    home.info();
    // No recogniser is passed, so there is no sentence time and the clip falls back to the last 4
    // seconds: 15.2 - 4 = 11.2 s is where it starts.
    pending = Pending::start(home.silence(15.2, "long.wav"), home.cli, model, home.config, 30, {&broken, nullptr});
    finished = pending->finish("明日行く", nullptr, false);
    EXPECT_EQ(finished.text, "明日行く？");
    line = home.summary();
    EXPECT_NE(line.find(" (cli, clip 4.0s of 15.2s, no sentence time, timing "), std::string::npos) << line;
    // With an error code, a runtime folder that does not exist gives an empty loop instead of an
    // exception. A clip file left behind would carry the "qr-" prefix that tempURL puts in front.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home.domain.dir() / "runtime" / "varnoli", error))
        EXPECT_FALSE(entry.path().filename().string().starts_with("qr-")) << entry.path();
}

TEST(QuestionRecheckRun, TheResidentRunGetsTheClipAndTheSpeechPaddingOfShortRecordings) {
    RecheckHome home;
    auto engine = std::make_unique<FakeEngine>();
    // Taken before the move on the next line, after which the engine pointer is null.
    auto record = engine->record;
    ResidentWhisper resident(std::move(engine), 60);
    const fs::path vad = home.domain.dir() / ".cache/varnoli/models/ggml-silero-v5.1.2.bin";
    fs::create_directories(vad.parent_path());
    test::writeFile(vad, "vad");
    // The padding depends on this switch together with the model file written above; the argument
    // test further down uses the same pair for whisper-cli.
    home.config.whisperVAD = true;
    struct Case {
        double seconds;
        size_t samples;
        std::optional<int> padMs;
        std::string note;
    };
    // Samples are seconds heard times 16000: 1.5 s gives 24000, the 4 s clip of the 15.2 s
    // recording gives 64000, and 12 s is still heard whole with 192000. Of the three, the 1.5 s
    // recording alone gets the 300 ms of padding.
    for (const Case& c : {Case{1.5, 24000, 300, "whole, head start "}, Case{15.2, 64000, std::nullopt, "4.0s of 15.2s, no sentence time, timing "},
                          Case{12, 192000, std::nullopt, "whole, head start "}}) {
        // The program path does not exist, so an answer can come from the fake engine alone.
        auto pending = Pending::start(home.silence(c.seconds), "/nonexistent/whisper-cli", "/models/m.bin", home.config,
                                      30, {&resident, nullptr});
        EXPECT_EQ(pending->finish("明日行く", nullptr, false).text, "明日行く？") << c.seconds;
        std::lock_guard guard(record->lock);
        EXPECT_EQ(record->samples, c.samples) << c.seconds;
        EXPECT_EQ(record->padMs, c.padMs) << c.seconds;
        EXPECT_NE(home.summary().find("(resident, clip " + c.note), std::string::npos) << c.seconds;
    }
    std::lock_guard guard(record->lock);
    // Nothing was preloaded here, so the first hearing loads the model itself. The count of 1
    // after three hearings shows that the model then stays loaded from one hearing to the next.
    EXPECT_EQ(record->calls.front(), "load /models/m.bin");
    EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "load /models/m.bin"), 1);
}

TEST(QuestionRecheckRun, TheSentenceTimeOfThePlatformRecogniserChoosesTheClip) {
    RecheckHome home;
    auto speech = std::make_shared<FakeSpeechRecognizer>();
    // The first run ends a sentence at its 。, so the last sentence begins with "明日は" at 9.0 s; the
    // later run at 9.6 s belongs to that same sentence.
    speech->script.results = {{"今日は晴れ。明日は雨？", true, {{"今日は晴れ。", 0.5}, {"明日は", 9.0}, {"雨？", 9.6}}}};
    const fs::path wav = home.silence(15.2);
    auto runs = timedRuns(speech, wav, "ja", 5);
    ASSERT_TRUE(runs);
    EXPECT_EQ(QuestionRecheck::lastSentenceStart(*runs), 9.0);

    auto engine = std::make_unique<FakeEngine>();
    auto record = engine->record;
    ResidentWhisper resident(std::move(engine), 60);
    auto pending = Pending::start(wav, "/nonexistent/whisper-cli", "/m.bin", home.config, 30, {&resident, speech});
    pending->finish("明日は雨", nullptr, false);
    // The clip starts 0.3 s ahead of the sentence: 9.0 - 0.3 = 8.7, and 15.2 - 8.7 leaves 6.5 s,
    // or 104000 samples at 16 kHz.
    EXPECT_NE(home.summary().find("(resident, clip 6.5s of 15.2s, timing "), std::string::npos);
    EXPECT_EQ(record->samples, size_t(6.5 * 16000));

    // A recogniser that never answers gives no runs once the time is up.
    speech->script.hang = true;
    const auto started = Clock::now();
    EXPECT_EQ(timedRuns(speech, wav, "ja", 0.3), std::nullopt);
    EXPECT_LT(secondsSince(started), 10.0);
    // Cleared first, so that the empty result below comes from the missing language and not from
    // another timeout.
    speech->script.hang = false;
    speech->supported = {{"en-US", "en"}};
    EXPECT_EQ(timedRuns(speech, wav, "ja", 5), std::nullopt);  // no Japanese here
}

TEST(QuestionRecheckRun, WhisperCliFailuresBecomeRunErrorsAndNoProcessOutlivesItsTimeout) {
    RecheckHome home;
    const fs::path wav = home.silence(1.5);
    bool launched = false;
    pid_t launchedPid = -1;
    // Runs when a process has been launched. The flag is never reset, so the case that must not
    // launch has to come first; the pid is overwritten each time and ends up as that of the latest
    // process.
    auto noteLaunch = [&](const std::shared_ptr<TranscriberProcess>& process) {
        launched = true;
        launchedPid = process->pid();
    };
    // Turns a thrown RunError into the other alternative of Heard, so text and failure can both be
    // compared with a plain EXPECT_EQ.
    auto runWith = [&](const std::string& body, double timeout) -> Heard {
        try {
            return runWhisper(home.standIn(body), "/m.bin", wav, home.config, timeout, nullptr, noteLaunch);
        } catch (const RunError& error) {
            return error;
        }
    };
    // With no time left the program is not started at all. The script would have written a text,
    // and the untouched flag on the next line confirms that it never ran.
    EXPECT_EQ(runWith("printf 'x' > \"$out\"", 0), Heard(RunError{RunError::Kind::timedOut}));
    EXPECT_FALSE(launched);
    EXPECT_EQ(runWith("exit 3", 10), Heard(RunError{RunError::Kind::exited, 3}));
    EXPECT_TRUE(launched);
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this output cannot be read as text and is
    // reported just like a file that was not written.
    EXPECT_EQ(runWith("printf '\\377\\376binary' > \"$out\"", 10), Heard(RunError{RunError::Kind::noOutput}));
    EXPECT_EQ(runWith("true", 10), Heard(RunError{RunError::Kind::noOutput}));  // wrote nothing
    // The shell kills itself, and the signal number lands in the same field that holds the exit
    // code 3 above.
    EXPECT_EQ(runWith("kill -SEGV $$", 10), Heard(RunError{RunError::Kind::exited, SIGSEGV}));
    // Each line is 7 bytes, three for each kana and one for the newline, so 1497966 lines make
    // 10485762 bytes, two more than 10 MiB. Output of that size must still come back as text, not
    // as an error.
    const Heard huge = runWith("yes 'はい' | head -n 1497966 > \"$out\"", 20);
    ASSERT_TRUE(std::holds_alternative<std::string>(huge));
    EXPECT_TRUE(std::get<std::string>(huge).starts_with("はい"));
    // The leading space and the final newline are trimmed from what the program wrote.
    EXPECT_EQ(runWith("printf ' 行きますか？\\n' > \"$out\"", 10), Heard(std::string("行きますか？")));

    // A program deaf to SIGTERM is killed a second after it, and nothing is left of it. The kill is
    // sent before the run returns; on a busy machine the process may be reaped a moment later, so
    // the test waits for that, far less than the 30 s it would live unkilled.
    const auto started = Clock::now();
    // An ignored signal stays ignored across exec, so sleep itself is deaf to SIGTERM. The exec
    // also keeps the shell's pid, which makes launchedPid the pid of sleep and leaves no child
    // behind it.
    EXPECT_EQ(runWith("trap '' TERM\nexec sleep 30", 0.5), Heard(RunError{RunError::Kind::timedOut}));
    EXPECT_LT(secondsSince(started), 0.5 + 2 + 5);  // the timeout and the grace, not the 30 s
    EXPECT_TRUE(waitUntilGone(launchedPid, 10));

    // The arguments: Japanese, the prompt, and the voice-activity model with a short recording's padding.
    const fs::path vad = home.domain.dir() / ".cache/varnoli/models/ggml-silero-v5.1.2.bin";
    fs::create_directories(vad.parent_path());
    test::writeFile(vad, "vad");
    home.config.whisperVAD = true;
    const std::vector<std::string> expected = {"-m", "/m.bin", "-f", wav.string(), "-l", "ja", "-otxt", "-of", "/base",
                                               "-np", "--prompt", "それ本当？うん、本当。", "--vad", "--vad-model",
                                               vad.string(), "--vad-speech-pad-ms", "300",
                                               "-t", "N"};
    // The thread count differs between machines, so threadsAsN puts N in its place before the
    // lists are compared.
    EXPECT_EQ(test::threadsAsN(whisperArguments("/m.bin", wav, "/base", home.config)), expected);
    // A 2 second recording no longer counts as short: --vad-speech-pad-ms and its value drop out,
    // two arguments fewer, while the voice-activity model stays.
    EXPECT_EQ(whisperArguments("/m.bin", home.silence(2, "two.wav"), "/base", home.config).size(), expected.size() - 2);
}

TEST(QuestionRecheckRun, ClipsAndSamplesComeOnlyFromRecordingsTheyFit) {
    RecheckHome home;
    const fs::path wav = home.silence(2);
    // 2 seconds at 16000 samples a second. A recording at another rate or with two channels is
    // turned away below with an empty result; it is not converted.
    EXPECT_EQ(samples(wav)->size(), 32000u);
    EXPECT_EQ(audioDuration(wav), 2.0);
    test::writeFile(home.domain.dir() / "cd.wav", Recorder::wavData(std::vector<int16_t>(44100), 44100));
    WavFormat stereo;
    stereo.encoding = 1, stereo.channels = 2, stereo.sampleRate = 16000, stereo.blockAlign = 4, stereo.bitsPerSample = 16;
    // The explicit length is needed, because the chunk contains zero bytes and a string built from
    // the bare literal would end at the first of them.
    stereo.chunk = std::string("\x01\x00\x02\x00\x80\x3e\x00\x00\x00\xfa\x00\x00\x04\x00\x10\x00", 16);
    test::writeFile(home.domain.dir() / "stereo.wav", WavFile::encode(stereo, std::string(6400, '\0')));
    test::writeFile(home.domain.dir() / "empty.wav", "");
    for (const char* name : {"cd.wav", "stereo.wav", "empty.wav", "missing.wav"})
        EXPECT_EQ(samples(home.domain.dir() / name), std::nullopt) << name;

    const std::vector<float> all(16000, 0.5f);
    // The second argument is the start in seconds. A negative start keeps all 16000 samples, 0.25
    // s skips 4000 of them, and a start beyond the one second of audio leaves an empty vector.
    EXPECT_EQ(tail(all, -1).size(), 16000u);
    EXPECT_EQ(tail(all, 0.25).size(), 12000u);
    EXPECT_EQ(tail(all, 5).size(), 0u);

    const fs::path clip = tempURL("qr", "wav");
    EXPECT_TRUE(clip.filename().string().starts_with("qr-"));
    EXPECT_EQ(clip.filename().string().size(), std::string("qr-12345678.wav").size());
    writeClip(wav, 1.5, clip);
    EXPECT_EQ(audioDuration(clip), 0.5);
    // The clip holds part of what was spoken, so nobody but its owner may read or write it.
    EXPECT_EQ((fs::status(clip).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    const fs::path beyond = tempURL("qr", "wav");
    // A start at the very end of the recording leaves nothing to cut. The inner handler checks the
    // kind of error and throws it again, since EXPECT_THROW has to see the exception itself.
    EXPECT_THROW(
        try { writeClip(wav, 2, beyond); } catch (const RunError& error) {
            EXPECT_EQ(error.kind, RunError::Kind::noOutput);
            throw;
        },
        RunError);
    EXPECT_FALSE(fs::exists(beyond));
    EXPECT_ANY_THROW(writeClip(home.domain.dir() / "empty.wav", 0, tempURL("qr", "wav")));
    EXPECT_ANY_THROW(writeClip(wav, 0, "qr-relative.wav"));  // never into whatever folder the program runs in
    EXPECT_FALSE(fs::exists("qr-relative.wav"));
}

TEST(QuestionRecheckRun, FinishNeverWaitsPastTheDeadlineAndACancelReturnsAtOnce) {
    RecheckHome home;
    const fs::path wav = home.silence(1.5);
    const fs::path hang = home.standIn("exec sleep 30");

    // A whisper-cli that hangs is stopped at the deadline; the text goes on as heard.
    const auto started = Clock::now();
    auto pending = Pending::start(wav, hang, "/m.bin", home.config, 2.5, {});
    auto finished = pending->finish("明日行く", nullptr, false);
    EXPECT_LT(secondsSince(started), 2.5 + 5);  // not the 30 s the program would take
    EXPECT_EQ(finished.text, "明日行く");
    EXPECT_EQ(finished.outcome.kind, Kind::timeout);
    EXPECT_TRUE(waitUntilGone(home.standInPid(), 10));

    // A cancel during the hearing ends the wait at once.
    pending = Pending::start(wav, hang, "/m.bin", home.config, 30, {});
    auto token = std::make_shared<Transcriber::Cancellation>();
    // finish blocks its caller, so it runs on a thread of its own while this one cancels.
    auto waiting = std::async(std::launch::async, [&] { return pending->finish("明日行く", token, false); });
    // Still unfinished after 200 ms, so the quick return measured below is owed to the cancel and
    // not to a hearing that had already ended.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto cancelled = Clock::now();
    token->cancel();
    finished = waiting.get();
    EXPECT_LT(secondsSince(cancelled), 1.0);  // not the 30 s of the hearing (a few ms on a quiet machine)
    EXPECT_EQ(finished.outcome, QuestionRecheck::Outcome::failed("cancelled"));
    bool sawCancel = false;
    for (const std::string& line : home.info()) sawCancel |= line.starts_with("question recheck: cancelled, waited ");
    EXPECT_TRUE(sawCancel);

    // An abandoned hearing is closed once; finishing it waits for nothing.
    pending = Pending::start(wav, hang, "/m.bin", home.config, 30, {});
    EXPECT_TRUE(pending->abandon(false));
    // The first abandon reports that it closed the hearing, the second that there was nothing left
    // to close. The last part of the next test relies on this to learn whether begin has closed a
    // hearing.
    EXPECT_FALSE(pending->abandon(false));
    finished = pending->finish("明日行く", nullptr, false);
    EXPECT_EQ(finished.outcome, QuestionRecheck::Outcome::failed("abandoned"));
    EXPECT_EQ(finished.waitedMs, 0);
}

TEST(QuestionRecheckRun, BeginDecidesWhetherTheHearingRuns) {
    RecheckHome home;
    const fs::path wav = home.silence(1.5);
    home.config.whisperCLI = home.standIn("printf '行きますか？' > \"$out\"").string();
    BeginContext context{{}, "/m.bin", "ja", std::nullopt, true};
    const TranscriptResult plain{"明日行く", TranscriptCompletion::complete(), 1};

    // A null result means that no hearing runs. The engine name "whisper" is the reason here; the
    // calls further down pass "apple" to get past this check.
    EXPECT_EQ(begin(plain, wav, home.config, "whisper", false, nullptr, 10, context), nullptr);
    EXPECT_EQ(home.info(), std::vector<std::string>{"question recheck: skipped(not-apple)"});
    // The text is the same as in the plain result. The recording was cut off at its maximum
    // length, and that alone is enough to skip the hearing.
    const TranscriptResult cut{"明日行く", TranscriptCompletion::incomplete(RecordingStopReason::maxDurationReached), 1};
    EXPECT_EQ(begin(cut, wav, home.config, "apple", false, nullptr, 10, context), nullptr);
    EXPECT_EQ(home.info(), std::vector<std::string>{"question recheck: skipped(incomplete)"});

    // A question already marked is heard for the second listener alone.
    const TranscriptResult marked{"明日行く？", TranscriptCompletion::complete(), 1};
    auto hearing = begin(marked, wav, home.config, "apple", false, nullptr, 10, context);
    ASSERT_TRUE(hearing);
    // The hearing did run, for the listener, yet the outcome still gives the reason why the
    // question mark itself was not rechecked.
    EXPECT_EQ(hearing->finish("明日行く？", nullptr, true).outcome,
              QuestionRecheck::Outcome::skipped(QuestionRecheck::Skip::alreadyMarked));

    // Without the listener an early hearing is stopped, and the line says after how long.
    context.secondListener = false;
    auto early = Pending::start(wav, home.standIn("exec sleep 30"), "/m.bin", home.config, 10, {});
    // Empties the log, so the single line expected below can come only from begin.
    home.info();
    EXPECT_EQ(begin(marked, wav, home.config, "apple", false, early, 10, context), nullptr);
    const auto lines = home.info();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("question recheck: skipped(already-marked), whisper stopped after ")) << lines[0];

    // Switched off: silent, and an early hearing is closed.
    home.config.questionRecheckWhisper = false;
    early = Pending::start(wav, home.standIn("exec sleep 30"), "/m.bin", home.config, 10, {});
    EXPECT_EQ(begin(plain, wav, home.config, "apple", false, early, 10, context), nullptr);
    // False means that the hearing was already closed, which begin must have done although it
    // logged nothing.
    EXPECT_FALSE(early->abandon(true));
    EXPECT_EQ(home.info(), std::vector<std::string>{});
}

TEST(QuestionRecheckRun, TheModelIsLoadedAtRecordingStartOnlyForADictationThatMayBeRechecked) {
    RecheckHome home;
    const fs::path turbo = home.domain.dir() / ".cache/varnoli/models/ggml-large-v3-turbo.bin";
    // No model file exists yet in the test's home, so there is no path to give.
    EXPECT_EQ(modelPath(home.config), std::nullopt);
    fs::create_directories(turbo.parent_path());
    test::writeFile(turbo, "");
    fs::resize_file(turbo, 1'600'000'000);  // sparse: a complete download costs nothing here
    EXPECT_EQ(modelPath(home.config), turbo.string());

    auto engine = std::make_unique<FakeEngine>();
    auto record = engine->record;
    ResidentWhisper resident(std::move(engine), 3600);
    const std::optional<std::string> ja = "ja", none;
    // Of the five calls the last alone may load. This one is refused for its mode, the third for
    // the hint it carries, and the fourth because "auto" follows the desktop's language, which is
    // English there.
    preloadIfUseful(home.config, DictationMode::translate, resident, true, none, ja);
    preloadIfUseful(home.config, DictationMode::fast, resident, false, none, ja);  // whisper recognises
    preloadIfUseful(home.config, DictationMode::fast, resident, true, std::string("hint"), ja);
    home.config.spokenLanguage = "auto";
    preloadIfUseful(home.config, DictationMode::fast, resident, true, none, std::string("en"));
    // Still set to "auto", but the desktop's language is now Japanese, so the model is loaded.
    preloadIfUseful(home.config, DictationMode::format, resident, true, none, ja);
    // Has to come before the guard, because the engine's unload takes the same mutex and would be
    // blocked by it.
    resident.releaseNow(10);
    std::lock_guard guard(record->lock);
    // Comparing the whole list also shows that the four earlier calls loaded nothing.
    EXPECT_EQ(record->calls, (std::vector<std::string>{"load " + turbo.string(), "unload"}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
