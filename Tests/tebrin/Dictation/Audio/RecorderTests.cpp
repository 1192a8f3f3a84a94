/*
 * Drives the recorder against fake platform parts, so that no microphone, speaker or real waiting
 * is involved. A test starts a recording, feeds float buffers through the fake engine, then runs
 * the manual main queue, where the callbacks, cues and delayed work it checks come due. Time has
 * two independent sources: the queue's advance releases timers, while the fixture's own number is
 * the clock from which the recorder reads elapsed time. Results are read from the files written,
 * the callbacks gathered, the fakes' state and the log. The first tests need none of this and call
 * the recorder's static WAV, level and pruning helpers directly.
 */
#include "tebrin/Dictation/Audio/Recorder.h"

#include "Platform/fake/FakeAudioCapture.h"
#include "Platform/fake/FakeAudioDevices.h"
#include "Platform/fake/FakeOutputVolume.h"
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cmath>
#include <numbers>
#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using test::TempDir;

// Buffers of 4096 frames at 16 kHz mono, as floats: speech-like tone, quiet room, exact zeros.
std::vector<float> speech(size_t index) {
    // The phase runs on from index * 4096, so consecutive indexes give one unbroken 440 Hz tone,
    // while the window fades every buffer in from zero and out again. The peak is 0.25, or 8192 as
    // a 16-bit sample.
    std::vector<float> b(4096);
    for (size_t i = 0; i < b.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(b.size()));
        b[i] = float(0.25 * window * std::sin(2 * std::numbers::pi * 440 * double(index * 4096 + i) / 16000));
    }
    return b;
}
std::vector<float> room() {
    std::vector<float> b(4096);
    // Alternating signs give +3 and -3 after conversion and never a zero. That sets the quiet room
    // apart from zeros(), which stands for a capture that delivers nothing yet.
    for (size_t i = 0; i < b.size(); ++i) b[i] = (i % 2 ? 3.0f : -3.0f) / 32768.0f;
    return b;
}
std::vector<float> zeros() { return std::vector<float>(4096, 0.0f); }

// The recorder is handed raw pointers to the fakes, and its callbacks capture the fixture. It is
// therefore declared last: members are destroyed in reverse order, so it goes before what it
// points to.
struct RecorderTest : testing::Test {
    TempDir dir;
    // Reads dir, so it must stay declared after it. It also has to be in place before anything
    // logs, because log() looks for the file in this folder.
    test::ScopedEnv logDir{"VARNOLI_LOG_DIR", (dir / "logs").string()};
    ManualMainQueue queue;
    FakeAudioCapture capture;
    FakeAudioDevices devices;
    FakeOutputVolume output;
    FakeMediaKeys keys;
    FakeSoundPlayer player;
    std::string chosenUID;
    // The recorder's clock in seconds. Advancing the queue does not move it, so a test that needs
    // elapsed time changes this number itself.
    double now = 100;
    std::vector<RecordingStopReason> requests;
    int ready = 0;
    std::unique_ptr<Recorder> recorder;

    // Some tests call this a second time after changing capture.next, because building the
    // recorder already makes an engine, which takes its script from there. The second call
    // replaces the recorder and puts the output device back to unmuted.
    void SetUp() override {
        output.devices[1] = {"sink", 0u, 1.0f};
        output.defaultDevice = 1;
        Recorder::Environment env;
        env.mainQueue = &queue;
        env.capture = &capture;
        env.devices = &devices;
        env.output = &output;
        env.mediaKeys = &keys;
        env.player = &player;
        env.inputDeviceUID = [this] { return chosenUID; };
        env.recordingsFolder = dir / "tmp" / "varnoli";
        env.dataFolder = dir.path();
        env.soundsFolder = soundsFolder();
        recorder = std::make_unique<Recorder>(env, RecorderClock{[this] { return now; }});
        // Three callbacks share one list, so a test sees both which reason was asked for and
        // whether it was asked more than once. A request stops nothing by itself; the test calls
        // stop as the owner of a recorder would.
        auto request = [this](RecordingStopReason r) { requests.push_back(r); };
        recorder->onMaxDurationReached = request;
        recorder->onSilenceDetected = request;
        recorder->onConfigurationChanged = request;
        recorder->onReadyToSpeak = [this] { ++ready; };
    }
    std::filesystem::path start(int maxSeconds = 60, bool sounds = false, bool silence = false, double silenceSeconds = 1,
                                bool mute = false) {
        return recorder->start(maxSeconds, sounds, silence, silenceSeconds, mute, OutputMute::Fallback::off);
    }
    // Looks the engine up anew at every call. A start may rebuild the engine, so a reference kept
    // from before a start may no longer be the current one.
    FakeAudioEngine& engine() { return *capture.current(); }
    // The flush comes first so that lines the logger still holds are in the file when it is read.
    std::string log() {
        appLog().flush();
        return test::readFile(dir / "logs" / "Varnoli.log");
    }
    // Searches everything logged since the test began, so a line from an earlier recording of the
    // same test also counts. Where the number matters, use logCount or compare the first and last
    // find.
    bool logged(const std::string& line) { return log().find(line) != std::string::npos; }
    size_t logCount(const std::string& line) {
        const std::string text = log();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }
    // The test's own copy of the float to 16-bit conversion, for building expected samples. It
    // scales by 32768, rounds and clamps: 0.25 becomes 8192, and 1.0 would be 32768, so it is held
    // at 32767.
    static std::vector<int16_t> int16(const std::vector<float>& b) {
        std::vector<int16_t> s;
        for (float v : b) s.push_back(int16_t(std::clamp(std::lround(double(v) * 32768.0), -32768L, 32767L)));
        return s;
    }
};

TEST(RecorderWav, BytesOfTheHeaderAndTheSamples) {
    const std::string empty = Recorder::wavData({}, 16000);
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // "data" sits in a literal of its own since d and a are hex digits and would be read as part
    // of the escape before them. The numbers are little-endian: 80 3e is 16000 Hz, 00 7d is 32000
    // bytes a second, and the RIFF size 0x24 is 36, the 44 bytes less the first 8.
    const std::string expectedEmpty("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00"
                                    "data\x00\x00\x00\x00",
                                    44);
    EXPECT_EQ(empty, expectedEmpty);
    const std::string four = Recorder::wavData({1, -1, 32767, -32768}, 8000);
    // Four samples add 8 bytes, so the RIFF size is 36 + 8 = 44 (0x2c) and the whole is 52 bytes.
    // The samples are chosen for sign and range: -1 is ff ff, 32767 is ff 7f and -32768 is 00 80.
    const std::string expectedFour("RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00"
                                   "data\x08\x00\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80",
                                   52);
    EXPECT_EQ(four, expectedFour);

    TempDir dir;
    ASSERT_TRUE(Recorder::writeWAV({1, -1, 32767, -32768}, 8000, dir / "a.wav"));
    EXPECT_EQ(test::readFile(dir / "a.wav"), expectedFour);
    // The parent folder is not created on the way; the failed write is reported by the result, not
    // by an exception.
    EXPECT_FALSE(Recorder::writeWAV({1}, 16000, dir / "missing" / "a.wav"));
}

TEST(RecorderWav, InputLevelsPerTwentyMilliseconds) {
    // 20 ms at 16 kHz are 320 samples. 1365 samples make four full windows and a rest of 85, which
    // still gets a level, hence five; 640 make exactly two.
    std::vector<int16_t> zeros(1365, 0), full(640, -32768), tenth(320, 3277);
    EXPECT_EQ(Recorder::inputLevels(zeros.data(), zeros.size(), 16000), std::vector<float>(5, 0.0f));
    EXPECT_EQ(Recorder::inputLevels(full.data(), full.size(), 16000), std::vector<float>(2, 1.0f));
    const auto level = Recorder::inputLevels(tenth.data(), tenth.size(), 16000);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_NEAR(level[0], (20 * std::log10(3277.0 / 32768) + 60) / 60, 1e-6);  // -20 dB shows at two thirds
    // A rate of zero has no window length, and the answer is an empty list.
    EXPECT_TRUE(Recorder::inputLevels(tenth.data(), tenth.size(), 0).empty());
}

TEST(RecorderWav, PruneRemovesWhatIsOlderThanAnHour) {
    TempDir dir;
    const auto now = std::filesystem::file_time_type::clock::now();
    // One second on either side of the 3600 s limit. The files are dated from a time taken before
    // the call, so the young one stays young as long as the test gets to the pruning within a
    // second.
    for (auto [name, age] : {std::pair{"old.wav", 3601}, std::pair{"young.wav", 3599}}) {
        test::writeFile(dir / name, "x");
        std::filesystem::last_write_time(dir / name, now - std::chrono::seconds(age));
    }
    Recorder::pruneOldRecordings(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "old.wav"));
    EXPECT_TRUE(std::filesystem::exists(dir / "young.wav"));
    Recorder::pruneOldRecordings(dir / "none");  // a missing folder is no error
}

TEST_F(RecorderTest, TheFileHoldsTheCleanedSamplesByteForByte) {
    const auto path = start();
    EXPECT_EQ(path.parent_path(), dir / "tmp" / "varnoli");
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("rec-[0-9A-F]{8}\\.wav")));
    EXPECT_EQ(test::modeOf(path.parent_path()), 0700u);
    std::vector<int16_t> expected;
    // One cleanup object takes all five buffers in order, as the recording does, so whatever it
    // carries from one buffer to the next is the same on both sides. A fresh one per buffer could
    // give other samples.
    DictationInputCleanup cleanup(16000);
    for (size_t i = 0; i < 5; ++i) {
        auto b = speech(i);
        ASSERT_TRUE(engine().deliver(b));
        auto s = int16(b);
        cleanup.process(s.data(), ptrdiff_t(s.size()));
        expected.insert(expected.end(), s.begin(), s.end());
    }
    EXPECT_EQ(engine().tapFrames, 4096u);
    // Five buffers are 20480 frames, and 20480 / 16000 is 1.28 s. The clock is moved by the same
    // amount so that both sources of time agree; the log rounds it to 1.3 s.
    now += 1.28;
    auto finished = recorder->stop(RecordingStopReason::manual, true);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->url, path);
    EXPECT_EQ(finished->frameCount, 20480);
    EXPECT_DOUBLE_EQ(finished->durationSeconds, 1.28);
    // Compares the whole file, so the sizes in the header must match the final number of samples
    // as well.
    EXPECT_EQ(test::readFile(path), Recorder::wavData(expected, 16000));
    EXPECT_EQ(test::modeOf(path), 0600u);
    EXPECT_TRUE(logged("recording stopped (1.3s, reason=manual_stop)"));
    EXPECT_TRUE(logged("input cleanup: opening DC offset"));
    // The recording is over, so a second stop has nothing to hand out.
    EXPECT_FALSE(recorder->stop(RecordingStopReason::manual, true));
}

// A file that cannot grow (a full disk; here the file-size limit makes the same failed write)
// ends the recording at the first failed write, with one line, and what was written stays a
// whole recording.
TEST_F(RecorderTest, AFileThatCannotGrowStopsTheRecordingOnceAndKeepsWhatWasWritten) {
    // SetUp leaves this callback unset, so the test adds it to the same list of requests.
    recorder->onFileWriteFailed = [this](RecordingStopReason r) { requests.push_back(r); };
    const auto path = start();
    // By default this signal ends the process when a write passes the file-size limit. Ignored, it
    // leaves the write to fail with the error that the log shows as "File too large".
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    std::vector<int16_t> expected;
    DictationInputCleanup cleanup(16000);
    for (size_t i = 0; i < 2; ++i) {
        auto b = speech(i);
        ASSERT_TRUE(engine().deliver(b));
        auto s = int16(b);
        cleanup.process(s.data(), ptrdiff_t(s.size()));
        expected.insert(expected.end(), s.begin(), s.end());
    }
    rlimit full = before;
    // Lowers just the soft limit. The hard limit keeps its value, so the process may raise the
    // soft one again afterwards.
    full.rlim_cur = rlim_t(std::filesystem::file_size(path));  // not one byte more
    ::setrlimit(RLIMIT_FSIZE, &full);
    // 38 more buffers arrive while the file cannot grow, so a recorder that tried again for each
    // would report many failures. What deliver returns is not checked, as the recording is already
    // ending.
    for (size_t i = 2; i < 40; ++i) engine().deliver(speech(i));
    ::setrlimit(RLIMIT_FSIZE, &before);
    queue.runPending();
    EXPECT_EQ(requests, std::vector<RecordingStopReason>{RecordingStopReason::fileSizeLimitReached});

    auto finished = recorder->stop(RecordingStopReason::fileSizeLimitReached, false);
    ASSERT_TRUE(finished);
    // The two buffers from before the limit, 2 * 4096 frames; nothing of the third is counted.
    EXPECT_EQ(finished->frameCount, 8192);
    EXPECT_EQ(test::readFile(path), Recorder::wavData(expected, 16000));
    const std::string lines = log();
    size_t failures = 0;
    for (size_t at = lines.find("write failed"); at != std::string::npos; at = lines.find("write failed", at + 1)) ++failures;
    EXPECT_EQ(failures, 1u) << lines;
    EXPECT_TRUE(logged("[ERROR] write failed: File too large; the recording stops and keeps what was written"));
}

TEST_F(RecorderTest, StartingTwiceFailsAndLeavesTheRecordingAlone) {
    const auto path = start();
    try {
        start();
        // Returns from the test at once, so the checks below the try run only after the expected
        // error.
        FAIL() << "no error";
    } catch (const Recorder::RecorderError& e) {
        EXPECT_STREQ(e.what(), "audio engine failed: already recording");
    }
    EXPECT_TRUE(recorder->isRecording);
    engine().deliver(speech(0));
    // The path is that of the first start, which shows that the refused one neither replaced the
    // file nor ended the recording.
    EXPECT_EQ(recorder->stop(RecordingStopReason::manual, false)->url, path);
}

TEST_F(RecorderTest, ErrorsOfAStartThatFails) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    };
    // arrange runs before the recorder is built, because the engine made during construction
    // already follows capture.next.
    const std::vector<Case> cases = {
        {"no converter", [this] { capture.converterAvailable = false; },
         "audio engine failed: cannot convert 16000 Hz, 1 ch, float32 interleaved to 16 kHz mono Int16"},
        {"formats that disagree", [this] { capture.next.hardware = {48000, 2}; capture.next.tap = {44100, 1}; },
         "no usable audio input device"},
        {"the engine does not start", [this] { capture.next.startError = "device busy"; }, "audio engine failed: device busy"},
        {"no input device", [this] { capture.next.inputAnswers = false; }, "no usable audio input device"},
        {"no sound server", [this] { capture.next.soundServer = false; }, "the sound server does not answer"},
        {"a folder that is not ours", [this] {
             // The link's target was made by the same user, so it is being a link that gets the
             // folder refused, not a foreign owner.
             std::filesystem::create_directories(dir / "elsewhere");
             std::filesystem::create_directories(dir / "tmp");
             std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "tmp" / "varnoli");
         }, "cannot write recording: " + (dir / "tmp" / "varnoli").string() + " is not a folder of this user"},
    };
    for (const auto& c : cases) {
        // Undoes the case before: the engine's script, the converter switch, which is not part of
        // that script, and the folder. remove_all takes away the link itself and does not follow
        // it.
        capture.next = {};
        capture.converterAvailable = true;
        std::filesystem::remove_all(dir / "tmp");
        c.arrange();
        SetUp();  // a recorder whose engine follows the script
        try {
            // Muting is on and cues are off, the combination that mutes at once, so a start that
            // fails late has a mute to undo.
            start(60, false, false, 1, true);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Recorder::RecorderError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
        EXPECT_FALSE(recorder->isRecording) << c.name;
        EXPECT_EQ(output.devices[1].muteValue, 0u) << c.name;  // a mute engaged by the start is undone
    }
    // None of the cases produces this kind of error, so its text is checked on an error built by
    // hand.
    EXPECT_STREQ(Recorder::RecorderError(Recorder::RecorderError::Kind::microphoneDenied, "").what(),
                 "microphone access denied — allow this program the microphone in the desktop's privacy settings");
}

TEST_F(RecorderTest, StartCueFollowsTheFirstAudibleBufferAndMutingFollowsTheCue) {
    start(60, true, false, 1, true);
    EXPECT_EQ(output.devices[1].muteValue, 0u);  // with cues on, muting waits for the cue
    engine().deliver(zeros());
    // The callbacks and sounds come by way of the main queue. Without running it, ready would be 0
    // whatever the recorder had decided.
    queue.runPending();
    EXPECT_EQ(ready, 0);
    engine().deliver(room());
    queue.runPending();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(player.names(), std::vector<std::string>{"record-start"});
    // Both delays count from the audible buffer: 0.16 + 0.05 = 0.21 s. At 200 ms the output must
    // still be open, or the mute would cut into the cue; at 220 ms it must be muted.
    queue.advance(200ms);  // the cue lasts 0.16 s, the mute follows 0.05 s later
    queue.runPending();
    EXPECT_EQ(output.devices[1].muteValue, 0u);
    queue.advance(20ms);
    queue.runPending();
    EXPECT_EQ(output.devices[1].muteValue, 1u);
    queue.advance(1000ms);  // the 0.5 s fallback was cancelled
    queue.runPending();
    EXPECT_EQ(ready, 1);
    recorder->stop(RecordingStopReason::manual, true);
    // The mute is lifted by work on the queue, not inside stop.
    queue.runPending();
    EXPECT_EQ(output.devices[1].muteValue, 0u);
    EXPECT_EQ(player.names(), (std::vector<std::string>{"record-start", "record-stop"}));
}

TEST_F(RecorderTest, ZerosOnlyReleaseTheCueAfterHalfASecondAndAnEarlyStopDropsIt) {
    start(60, true);
    // A buffer of zeros counts as capture that is not audible yet, so the half-second fallback
    // stays armed. It fires at exactly 500 ms.
    engine().deliver(zeros());
    queue.advance(500ms);
    queue.runPending();
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(logged("no audible capture within 500ms — releasing the start cue anyway; the first moments of this recording may be silent"));
    // The second argument of stop decides on the closing cue: false here and true for the next
    // recording, which is why a single "record-stop" is expected at the end.
    recorder->stop(RecordingStopReason::manual, false);

    const auto empty = start(60, true, false, 1, false);
    EXPECT_TRUE(std::filesystem::exists(empty));
    recorder->stop(RecordingStopReason::manual, true);  // before any buffer: no frames, no file
    // Twice the fallback's delay goes by after the stop. If the stop left that timer alive, ready
    // would reach 2 and a second "record-start" would play.
    queue.advance(1000ms);
    queue.runPending();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(player.names(), (std::vector<std::string>{"record-start", "record-stop"}));
    EXPECT_TRUE(logged("recording produced no audio frames"));
    // start had already created the file, so the stop without frames has to remove it.
    EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST_F(RecorderTest, MutesAtOnceWithoutCues) {
    start(60, false, false, 1, true);
    EXPECT_EQ(output.devices[1].muteValue, 1u);
    // This file exists as long as the mute is engaged and goes when the mute is undone, so its
    // presence marks an output that still has to be put back.
    EXPECT_TRUE(std::filesystem::exists(dir / OutputMute::pendingFileName));
    recorder->cancel(false);
    queue.runPending();
    EXPECT_EQ(output.devices[1].muteValue, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / OutputMute::pendingFileName));

    // The stop undoes the mute once its caller is done; a start that comes first undoes it
    // before it mutes again, so that what it puts back later is the output as the user left it.
    start(60, false, false, 1, true);
    recorder->stop(RecordingStopReason::manual, false);
    // Still muted straight after the stop, because the undoing waits in the queue. This is the gap
    // into which the next start falls.
    EXPECT_EQ(output.devices[1].muteValue, 1u);
    start(60, false, false, 1, true);
    EXPECT_TRUE(logged("output mute: engaged (device 1, was unmuted)"));
    // Covers all three starts, as the log is that of the whole test. Had one of them found its
    // predecessor's mute, it would have recorded the output as muted and later put it back so. The
    // line with "was unmuted" does not contain this text.
    EXPECT_FALSE(logged("was muted"));
    queue.runPending();  // the first stop's undoing finds a recording and leaves its mute alone
    EXPECT_EQ(output.devices[1].muteValue, 1u);
    recorder->stop(RecordingStopReason::manual, false);
    queue.runPending();
    EXPECT_EQ(output.devices[1].muteValue, 0u);
}

TEST_F(RecorderTest, SilenceAfterSpeechRequestsTheStopOnceAndPlaysGlass) {
    // Half a second of silence is the limit. The buffers last 0.256 s: five of room are 1.28 s,
    // six of speech 1.536 s and four of room 1.024 s, about twice the limit, so a detector that
    // repeated itself would have time to ask again.
    start(60, true, true, 0.5);
    for (int i = 0; i < 5; ++i) engine().deliver(room());  // the room's floor is learnt first
    for (size_t i = 0; i < 6; ++i) engine().deliver(speech(i));
    for (int i = 0; i < 4; ++i) engine().deliver(room());
    queue.runPending();
    EXPECT_EQ(requests, std::vector<RecordingStopReason>{RecordingStopReason::silenceAfterSpeech});
    EXPECT_TRUE(logged("silence after speech — stopping automatically"));
    ASSERT_TRUE(recorder->stop(RecordingStopReason::silenceAfterSpeech, true));
    queue.runPending();
    // This reason has a sound of its own in place of "record-stop", so that the user can tell an
    // automatic stop from a manual one.
    EXPECT_EQ(player.names().back(), "Glass");
}

TEST_F(RecorderTest, CancelDiscardsTheFileAndPlaysFunkUnlessSilent) {
    const auto path = start(60, true);
    engine().deliver(speech(0));
    recorder->cancel(false);
    queue.runPending();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(player.names().back(), "Funk");
    // The clock never moved in this test, so the duration comes from the frames: 4096 / 16000 =
    // 0.256 s, shown as 0.3.
    EXPECT_TRUE(logged("recording stopped (0.3s, reason=forced_stop)"));
    EXPECT_TRUE(logged("recording cancelled and discarded"));
    start(60, true);
    engine().deliver(speech(0));
    queue.runPending();
    // Whatever the start had queued has run by now, so another name in the list could only come
    // from the cancel. Its argument means silent, the reverse of the flag that stop takes.
    const size_t played = player.names().size();
    recorder->cancel(true);
    queue.runPending();
    EXPECT_EQ(player.names().size(), played);  // no Funk
    recorder->cancel(false);                       // idle: nothing
}

TEST_F(RecorderTest, MaximumDurationAndItsChangesMidRecording) {
    start(3);
    // One millisecond short of the limit, then the limit itself: the stop is asked for at 3000 ms
    // and not sooner.
    queue.advance(2999ms);
    queue.runPending();
    EXPECT_TRUE(requests.empty());
    queue.advance(1ms);
    queue.runPending();
    EXPECT_EQ(requests, std::vector<RecordingStopReason>{RecordingStopReason::maxDurationReached});
    recorder->stop(RecordingStopReason::maxDurationReached, false);

    requests.clear();
    start(3);
    // Zero means no limit. It must also drop the 3 s timer that is already waiting, which the ten
    // seconds on the queue would otherwise release.
    recorder->applyMaxSeconds(0);
    EXPECT_TRUE(logged("max_recording_seconds changed to off mid-recording — this recording no longer has a hard stop"));
    queue.advance(10s);
    queue.runPending();
    EXPECT_TRUE(requests.empty());
    // The ten seconds on the queue left this clock alone, so the recording now counts as 5 s old.
    // A limit of 8 then leaves 3.0 s, and a limit of 4 is already passed.
    now += 5;
    recorder->applyMaxSeconds(8);
    EXPECT_TRUE(logged("max_recording_seconds changed to 8s mid-recording — 3.0s left on this recording"));
    recorder->applyMaxSeconds(4);
    // No run of the queue lies between the change and this check: a limit that is already passed
    // asks for the stop inside the call.
    EXPECT_EQ(requests, std::vector<RecordingStopReason>{RecordingStopReason::maxDurationReached});
    EXPECT_TRUE(logged("max_recording_seconds lowered to 4s mid-recording, past the 5.0s already recorded — stopping now"));
    recorder->stop(RecordingStopReason::maxDurationReached, false);

    requests.clear();
    start(2);  // a timer of an earlier recording never stops a later one
    recorder->stop(RecordingStopReason::manual, false);
    start(60);
    queue.advance(5s);
    queue.runPending();
    EXPECT_TRUE(requests.empty());
}

TEST_F(RecorderTest, SampleBufferKeepsThirtySecondsUntilASnapshotAndNeverMoreThanItsLimit) {
    start(60);
    // 720000 / 4096 is 175 and a rest, so 176 buffers or 720896 samples. That is well past the
    // 480000 samples, 30 s at 16 kHz, that are kept as long as nobody has asked for a snapshot.
    const size_t buffers = 45 * 16000 / 4096 + 1;  // a little over 45 s
    for (size_t i = 0; i < buffers; ++i) engine().deliver(room());
    EXPECT_EQ(recorder->samples.size(), 480000u);
    const auto snap = recorder->snapshotWAV(dir / "snap.wav");
    EXPECT_EQ(snap, 480000u);
    // The header's 44 bytes and two bytes for each of the 480000 samples.
    EXPECT_EQ(std::filesystem::file_size(dir / "snap.wav"), 44u + 960000u);
    engine().deliver(room());
    // From the first snapshot on, old samples are no longer dropped. The buffer grows by the full
    // 4096 and would have stayed at 480000 before.
    EXPECT_EQ(recorder->samples.size(), 480000u + 4096u);
    recorder->stop(RecordingStopReason::manual, false);
    EXPECT_EQ(recorder->sampleLimit, 0u);

    start(0);  // no hard stop: the buffer stops at 300 s and says so once
    EXPECT_TRUE(recorder->previewCapEndsBeforeRecording);
    EXPECT_EQ(recorder->sampleLimit, 4800000u);
    // Nothing was captured yet, so there is no snapshot and no file. The request still ends the
    // thirty-second trimming, which is why the buffer below can fill up to its limit.
    EXPECT_FALSE(recorder->snapshotWAV(dir / "early.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "early.wav"));
    // 4800000 / 4096 is 1171 and a rest, so 1173 buffers arrive. After 1171 of them 3584 samples
    // still fit, so the next one is taken in part and the last one not at all.
    for (size_t i = 0; i < 4800000 / 4096 + 2; ++i) engine().deliver(room());
    queue.runPending();
    EXPECT_EQ(recorder->samples.size(), 4800000u);
    const std::string line = "live preview snapshot buffer full at 300s (the recording is allowed to run longer than the buffer holds) — the recording continues";
    const std::string text = log();
    EXPECT_NE(text.find(line), std::string::npos);
    // The first and the last find agree, so the line is there once, although more than one buffer
    // met a full store.
    EXPECT_EQ(text.find(line), text.rfind(line));
    auto finished = recorder->stop(RecordingStopReason::manual, false);
    EXPECT_EQ(finished->frameCount, int64_t(4800000 / 4096 + 2) * 4096);  // the file keeps everything
}

TEST_F(RecorderTest, TapsSeeTheCleanedBuffersAndStopClearsThem) {
    start();
    std::vector<int16_t> seen;
    std::vector<float> levels;
    {
        // The taps are shared with the delivery of buffers, so they are set under the recorder's
        // lock. The inner scope gives the lock back before a buffer is delivered.
        std::lock_guard guard(recorder->lock);
        recorder->previewTap = [&](const std::vector<int16_t>& b) { seen = b; };
        recorder->levelTap = [&](const std::vector<float>& l) { levels = l; };
    }
    engine().deliver(speech(1));
    queue.runPending();
    EXPECT_EQ(seen.size(), 4096u);
    // 4096 samples in windows of 320 are 12.8, so 13 levels, the last from a shorter window.
    EXPECT_EQ(levels.size(), 13u);
    EXPECT_EQ(std::vector<int16_t>(recorder->samples.end() - 4096, recorder->samples.end()), seen);
    recorder->stop(RecordingStopReason::manual, false);
    // The taps hold references to locals of this test, and the recorder outlives them. Clearing at
    // the stop keeps a tap of one recording from being called in the next.
    EXPECT_FALSE(recorder->previewTap);
    EXPECT_FALSE(recorder->levelTap);
}

TEST_F(RecorderTest, ConvertsOtherInputFormats) {
    // SetUp has already built an engine with the default format, so it runs again to get one with
    // this format.
    capture.next.hardware = capture.next.tap = {48000, 2};
    SetUp();
    start();
    // Two interleaved channels, so 8192 floats are 4096 frames. At a third of the rate they make
    // 1365.3 frames, and the file holds 1366: the incomplete last one is kept.
    std::vector<float> stereo(4096 * 2, 0.1f);
    engine().deliver(stereo);
    auto finished = recorder->stop(RecordingStopReason::manual, false);
    EXPECT_EQ(finished->frameCount, 1366);
    EXPECT_TRUE(logged("(input 48000 Hz, 2 ch)"));
}

TEST_F(RecorderTest, ChosenDeviceIsPinnedOnceAndFallsBackWhenGone) {
    devices.devices = {{2, "usb-mic", "USB Mic", 1, false, true, false}};
    chosenUID = "usb-mic";
    start();
    // SetUp made the first engine; the start makes the second because a device is now chosen. The
    // next start finds the same choice and keeps the engine.
    EXPECT_EQ(capture.enginesMade(), 2);
    EXPECT_EQ(engine().pinnedDevice, "usb-mic");
    EXPECT_TRUE(logged("rebuilding the audio engine: the chosen input device changed"));
    EXPECT_TRUE(logged("recorder: recording from USB Mic [usb-mic]"));
    recorder->stop(RecordingStopReason::manual, false);
    start();
    EXPECT_EQ(capture.enginesMade(), 2);
    recorder->stop(RecordingStopReason::manual, false);

    devices.devices.clear();  // unplugged
    start();
    // chosenUID still names the device, but it is not in the list any more, so the engine pinned
    // to it is replaced by one on the system default.
    EXPECT_EQ(capture.enginesMade(), 3);
    EXPECT_EQ(engine().pinnedDevice, "");
    EXPECT_TRUE(logged("recorder: input device usb-mic is not connected — using the system default"));
    recorder->stop(RecordingStopReason::manual, false);

    devices.devices = {{2, "usb-mic", "USB Mic", 1, false, true, false}};
    capture.next.selectStatus = 561;
    start();
    // Two more engines in one start: one for the device that is back, and another once selecting
    // it fails, so that no half-configured engine is used for the recording.
    EXPECT_EQ(capture.enginesMade(), 5);
    // No pin is remembered after the failure, so the recorder does not take the default device for
    // the chosen one.
    EXPECT_FALSE(recorder->pinnedInputUID);
    EXPECT_TRUE(logged("recorder: could not select input device USB Mic (error 561) — using the system default"));
    EXPECT_TRUE(logged("rebuilding the audio engine: selecting the input device failed"));
    recorder->stop(RecordingStopReason::manual, false);
}

TEST_F(RecorderTest, ConfigurationChangesRebuildWhenIdleAndStopARecordingOnce) {
    // No recording runs yet, so there is nobody to warn. The change is merely remembered, and the
    // next start builds a new engine.
    engine().changeConfiguration();
    queue.runPending();
    EXPECT_FALSE(logged("audio device or format changed"));
    start();
    EXPECT_TRUE(logged("rebuilding the audio engine: the audio configuration changed since it was built"));
    EXPECT_EQ(capture.enginesMade(), 2);
    engine().deliver(speech(0));
    // The sound server tells of a source that went away twice: its removal and the failed stream.
    engine().changeConfiguration();
    engine().changeConfiguration();
    queue.runPending();
    EXPECT_EQ(requests, std::vector<RecordingStopReason>{RecordingStopReason::audioConfigurationChanged});
    const std::string warning =
        "audio device or format changed mid-recording — the engine stopped; finalising what was captured (the tail is lost)";
    EXPECT_TRUE(logged(warning));
    EXPECT_EQ(log().find(warning), log().rfind(warning)) << "said once";
    recorder->stop(RecordingStopReason::audioConfigurationChanged, false);
    // A late notice must not ask to stop, since the owner might apply the request to a later
    // recording.
    engine().changeConfiguration();  // a notice that comes after the recording ended asks nothing
    queue.runPending();
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(RecorderTest, PrewarmStartsTheEngineAheadAndCancelStopsIt) {
    recorder->prewarm();
    recorder->prewarm();  // the second request does nothing
    const auto path = start();
    // One start in all, the one made ahead: the second prewarm added none, and the recording took
    // over the running engine.
    EXPECT_EQ(engine().starts, 1);
    EXPECT_TRUE(logged("(input 16000 Hz, 1 ch, prewarmed)"));
    engine().deliver(speech(0));
    recorder->stop(RecordingStopReason::manual, false);
    EXPECT_FALSE(engine().isRunning());

    // A prewarm cancelled before its turn came is skipped, else undone; a quick double tap queues
    // two of them. Each start waits for the queued work and starts cold, and its recording holds
    // its first buffer.
    for (int presses : {1, 2}) {
        for (int press = 0; press < presses; ++press) {
            recorder->prewarm();
            recorder->cancelPrewarm();
        }
        // Read after the prewarms were asked for, and some of them may have run by then. The check
        // below is therefore an upper bound: one start per press and one for the recording itself.
        const int before = engine().starts;
        const auto cold = start();
        EXPECT_LE(engine().starts - before, presses + 1);
        // The single match is the recording at the top of the test; none of the later starts may
        // claim a prewarmed engine.
        EXPECT_EQ(logCount(", prewarmed)"), 1u);
        ASSERT_TRUE(engine().deliver(speech(1)));
        const auto finished = recorder->stop(RecordingStopReason::manual, false);
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->url, cold);
        EXPECT_EQ(finished->frameCount, 4096);
        EXPECT_FALSE(engine().isRunning());
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
