// The recorder and the output mute against a real sound server: a private pulseaudio with a null
// sink "out" and a pipe source "mic" that the test feeds with speech made by espeak-ng.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioDevices.h"
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"
#include "Platform/SoundPlayer.h"
#include "Platform/WavFile.h"
#include "Platform/fake/FakeAudioCapture.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Audio/OutputMute.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/SystemAudio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using test::Microphone;
using test::PrivateSoundServer;
using test::VarnoliHome;
using test::spokenSentence;

// The recording process of the crash test: records from the default input with playback muted,
// until it is killed.
[[maybe_unused]] const bool recordingProcess = test::registerChildRole("audio-recording-process", [] {
    SystemAudio audio;
    ManualMainQueue queue;
    Recorder recorder(audio.environment(queue, std::getenv("TEBRIN_HOME"), [] { return std::string(); }), RecorderClock::system());
    recorder.start(0, false, false, 0, true, OutputMute::Fallback::off);
    for (;;) ::pause();
    return 0;
});

struct AudioCaptureEndToEnd : testing::Test {
    void SetUp() override {
        if (!PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio or pactl is not installed";
        server = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(server->ready()) << "the private pulseaudio did not start";
        for (const auto& [k, v] : server->environment()) env.push_back(std::make_unique<test::ScopedEnv>(k, v));
    }
    std::unique_ptr<PrivateSoundServer> server;
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
};

TEST_F(AudioCaptureEndToEnd, ARecordingStopsForSilenceAfterTheSpeechAndIsSixteenKilohertzMono) {
    if (!test::programInstalled("espeak-ng") || !test::programInstalled("python3")) GTEST_SKIP() << "espeak-ng or python3 is not installed";
    test::TempDir dir;
    const auto speech = spokenSentence(dir.path());
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng made no speech";

    SystemAudio audio;
    ManualMainQueue queue;
    Recorder recorder(audio.environment(queue, dir.path(), [] { return std::string(); }), RecorderClock::system());
    std::vector<RecordingStopReason> requests;
    recorder.onSilenceDetected = [&](RecordingStopReason r) { requests.push_back(r); };
    recorder.onMaxDurationReached = recorder.onConfigurationChanged = recorder.onSilenceDetected;
    const double silenceSeconds = 1.5;
    recorder.start(60, true, true, silenceSeconds, false, OutputMute::Fallback::off);
    std::optional<FinishedRecording> finished;
    {
        Microphone microphone(server->fifo(), speech);
        ASSERT_TRUE(queue.runUntil([&] { return !requests.empty(); }, 30s)) << "no automatic stop";
        finished = recorder.stop(requests.front(), true);
    }
    EXPECT_EQ(requests, std::vector<RecordingStopReason>{RecordingStopReason::silenceAfterSpeech});
    ASSERT_TRUE(finished);

    // Read back by Python's wave module: the format, the length, and where the speech ends in it.
    const auto report = test::runProgram({test::programPath("python3").value_or("python3"), "-c", R"(
import struct, sys, wave
w = wave.open(sys.argv[1])
n = w.getnframes()
s = struct.unpack('<%dh' % n, w.readframes(n))
last = max(i for i, v in enumerate(s) if abs(v) > 1000)
print(w.getframerate(), w.getnchannels(), w.getsampwidth(), n, last)
)", finished->url.string()});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    std::istringstream fields(report.out);
    long rate = 0, channels = 0, width = 0, frames = 0, speechEnd = 0;
    fields >> rate >> channels >> width >> frames >> speechEnd;
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(frames, finished->frameCount);
    EXPECT_DOUBLE_EQ(finished->durationSeconds, double(frames) / 16000);
    EXPECT_GE(double(frames) / 16000, double(speech.size()) / 16000 + silenceSeconds);
    // The stop comes the silence's length after the speech, give or take a buffer and the time
    // the main queue took to act on it (generous: this bounds the recording, not the clock).
    const double after = double(frames - speechEnd) / 16000;
    EXPECT_GE(after, silenceSeconds - 0.3);
    EXPECT_LE(after, silenceSeconds + 2.0);
}

// A kept recording plays on the sound server as a stream of its own, read from its file as it
// goes: to its end, which the player reports once, or until it is stopped, which reports nothing.
TEST_F(AudioCaptureEndToEnd, ARecordingPlaysToItsEndOrUntilItIsStopped) {
    test::TempDir dir;
    auto wav = [&](const std::string& name, double seconds) {
        std::vector<int16_t> pcm(size_t(seconds * 16000));
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i % 64 < 32 ? 6000 : -6000);
        test::writeFile(dir / name, Recorder::wavData(pcm, 16000));
        return *WavFile::open(dir / name);
    };
    auto streamListed = [&] {
        const test::ProgramResult inputs = test::runProgram({*test::programPath("pactl"), "list", "sink-inputs"}, server->environment());
        return inputs.out.find("Varnoli recording") != std::string::npos;
    };
    auto player = makePulseSoundPlayer();
    std::atomic<int> endings{0};
    ASSERT_TRUE(player->playRecording(wav("short.wav", 0.5), [&] { ++endings; }));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return endings.load() == 1; }));
    EXPECT_FALSE(player->isPlaying());

    ASSERT_TRUE(player->playRecording(wav("long.wav", 20), [&] { ++endings; }));
    EXPECT_TRUE(VarnoliHome::waitFor(streamListed));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !streamListed(); }));
    EXPECT_EQ(endings.load(), 1);

    // Not 16-bit PCM: nothing plays.
    std::string floats = Recorder::wavData(std::vector<int16_t>(100), 16000);
    floats[20] = 3;  // the format tag of IEEE floats
    EXPECT_FALSE(player->playRecording(*WavFile::parse(floats), [] {}));
}

// The engine keeps what it records from between starts: another default input, one whose format
// differs, is recorded from at the next start; when that one goes away, the default it falls back
// to is. Each start hands the tap buffers in the format of the source it records.
TEST_F(AudioCaptureEndToEnd, EachStartRecordsFromTheDefaultInputOfThatMoment) {
    auto engine = makePulseAudioCapture()->makeEngine();
    std::mutex mutex;
    std::optional<AudioFormat> delivered;
    engine->installTap(Recorder::tapFrames, [&](const float*, size_t frames, const AudioFormat& format) {
        std::lock_guard guard(mutex);
        if (frames > 0) delivered = format;
    });
    auto recordsIn = [&](const AudioFormat& expected) {
        {
            std::lock_guard guard(mutex);
            delivered.reset();
        }
        const bool heard = !engine->start() && VarnoliHome::waitFor([&] {
            std::lock_guard guard(mutex);
            return delivered.has_value();
        });
        engine->stop();
        std::lock_guard guard(mutex);
        return heard && *delivered == expected;
    };
    Microphone microphone(server->fifo(), std::vector<int16_t>(16000 * 60, 100));
    ASSERT_EQ(engine->tapFormat(), (AudioFormat{16000, 1}));
    EXPECT_TRUE(recordsIn({16000, 1}));

    const auto loaded = server->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=44100", "channels=2"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    ASSERT_EQ(server->pactl({"set-default-source", "headset.monitor"}).exitCode, 0);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return engine->tapFormat() == AudioFormat{44100, 2}; }));
    EXPECT_TRUE(recordsIn({44100, 2}));

    ASSERT_EQ(server->pactl({"unload-module", loaded.out.substr(0, loaded.out.find('\n'))}).exitCode, 0);
    EXPECT_TRUE(recordsIn({16000, 1}));
}

// The output's state as the mute reads it is the server's: another program's change of the mute
// or of the default output is seen (once its notice came), and our own change at once.
TEST_F(AudioCaptureEndToEnd, TheOutputFollowsOtherProgramsChangesAndItsOwnAtOnce) {
    auto output = makePulseOutputVolume();
    const auto out = output->defaultOutputDevice();
    ASSERT_TRUE(out);
    EXPECT_EQ(output->deviceUID(*out), "out");
    EXPECT_EQ(output->mute(*out), 0u);

    ASSERT_EQ(server->pactl({"set-sink-mute", "out", "1"}).exitCode, 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return output->mute(*out) == 1u; }));
    ASSERT_TRUE(output->setMute(*out, 0));
    EXPECT_EQ(output->mute(*out), 0u);
    EXPECT_FALSE(server->sinkMuted());
    ASSERT_TRUE(output->setVolume(*out, 0.5f));
    EXPECT_NEAR(*output->volume(*out), 0.5, 0.01);

    const auto loaded = server->pactl({"load-module", "module-null-sink", "sink_name=headset"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    ASSERT_EQ(server->pactl({"set-default-sink", "headset"}).exitCode, 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] {
        const auto device = output->defaultOutputDevice();
        return device && output->deviceUID(*device) == "headset";
    }));
    ASSERT_EQ(server->pactl({"unload-module", loaded.out.substr(0, loaded.out.find('\n'))}).exitCode, 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return output->defaultOutputDevice() == out; }));
}

TEST_F(AudioCaptureEndToEnd, MuteSurvivesAKilledRecordingProcessAndTheNextStartRestoresIt) {
    VarnoliHome home;
    std::filesystem::create_directories(home.home);
    ::chmod(home.home.c_str(), 0700);
    const auto pending = home.home / OutputMute::pendingFileName;
    ASSERT_FALSE(server->sinkMuted());
    std::unique_ptr<test::BackgroundProgram> recording;
    {
        test::ScopedEnv role{"VARNOLI_TEST_CHILD", "audio-recording-process"};
        test::ScopedEnv data{"TEBRIN_HOME", home.home.string()};
        test::ScopedEnv logs{"VARNOLI_LOG_DIR", (home.dir / "child-logs").string()};
        recording = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string()});
    }
    ASSERT_TRUE(recording->started());
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return server->sinkMuted(); })) << "the recording did not mute the null sink";
    const auto record = OutputMute::decode(test::readFile(pending));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->deviceUID, "out");
    EXPECT_EQ(record->kind, OutputMute::Pending::Kind::mute);
    EXPECT_EQ(record->was, 0);

    ::kill(recording->pid(), SIGKILL);
    recording.reset();
    EXPECT_TRUE(server->sinkMuted());

    std::map<std::string, std::string> extra = server->environment();
    extra["QT_QPA_PLATFORM"] = "offscreen";
    test::BackgroundVarnoli varnoli(home, {}, extra);
    EXPECT_TRUE(home.waitForLog("output mute: restored after the previous process ended while muted"));
    EXPECT_FALSE(server->sinkMuted());
    // The record is removed after the line is logged.
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return !std::filesystem::exists(pending); }));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
