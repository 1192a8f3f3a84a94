// The recorder and the output mute against a real sound server: a private pulseaudio with a null
// sink "out" and a pipe source "mic" that the test feeds with speech made by espeak-ng.
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioDevices.h"
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"
#include "Platform/SoundPlayer.h"
#include "Platform/fake/FakeAudioCapture.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Audio/OutputMute.h"
#include "tebrin/Dictation/Audio/Recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <sstream>

namespace varnoli {
namespace {

using namespace std::chrono_literals;
using test::VarnoliHome;

// pulseaudio on a socket of its own, with the default sink "out" and the default source "mic".
class PrivateSoundServer {
public:
    static bool installed() { return test::programInstalled("pulseaudio") && test::programInstalled("pactl"); }

    PrivateSoundServer() {
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::vector<std::string> argv = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L", "module-native-protocol-unix",
            "-L", "module-null-sink sink_name=out",
            "-L", "module-pipe-source source_name=mic file=" + fifo().string() + " format=s16le rate=16000 channels=1"};
        test::ScopedEnv run{"XDG_RUNTIME_DIR", runtime_.string()};
        test::ScopedEnv home{"HOME", dir_.path().string()};
        server_ = std::make_unique<test::BackgroundProgram>(argv);
        ready_ = VarnoliHome::waitFor([&] { return pactl({"info"}).exitCode == 0; });
    }
    ~PrivateSoundServer() { server_.reset(); }

    bool ready() const { return ready_; }
    std::filesystem::path fifo() const { return dir_ / "mic.fifo"; }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", runtime_.string()}, {"PULSE_SERVER", "unix:" + (runtime_ / "pulse" / "native").string()}};
    }
    test::ProgramResult pactl(const std::vector<std::string>& words) const {
        std::vector<std::string> argv = {test::programPath("pactl").value_or("pactl")};
        argv.insert(argv.end(), words.begin(), words.end());
        return test::runProgram(argv, environment());
    }
    bool sinkMuted() const { return pactl({"get-sink-mute", "out"}).out == "Mute: yes\n"; }

private:
    test::TempDir dir_;
    std::filesystem::path runtime_ = dir_ / "run";
    std::unique_ptr<test::BackgroundProgram> server_;
    bool ready_ = false;
};

// The sound server's own services, as the running program will use them.
struct SystemAudio {
    std::unique_ptr<AudioCapture> capture = makePulseAudioCapture();
    std::unique_ptr<AudioDevices> devices = makePulseAudioDevices();
    std::unique_ptr<OutputVolume> output = makePulseOutputVolume();
    std::unique_ptr<MediaKeys> keys = makeMprisMediaKeys();
    std::unique_ptr<SoundPlayer> player = makePulseSoundPlayer();

    Recorder::Environment environment(MainQueue& queue, const std::filesystem::path& data) {
        Recorder::Environment env;
        env.mainQueue = &queue;
        env.capture = capture.get();
        env.devices = devices.get();
        env.output = output.get();
        env.mediaKeys = keys.get();
        env.player = player.get();
        env.inputDeviceUID = [] { return std::string(); };
        env.recordingsFolder = recordingsFolder();
        env.dataFolder = data;
        env.soundsFolder = soundsFolder();
        return env;
    }
};

// The recording process of the crash test: records from the default input with playback muted,
// until it is killed.
[[maybe_unused]] const bool recordingProcess = test::registerChildRole("audio-recording-process", [] {
    SystemAudio audio;
    ManualMainQueue queue;
    Recorder recorder(audio.environment(queue, std::getenv("TEBRIN_HOME")), RecorderClock::system());
    recorder.start(0, false, false, 0, true, OutputMute::Fallback::off);
    for (;;) ::pause();
    return 0;
});

// Speech from espeak-ng at 16 kHz, converted by the same resampler that capture uses.
std::vector<int16_t> spokenSentence(const std::filesystem::path& folder) {
    const auto wav = folder / "speech.wav";
    if (test::runProgram({test::programPath("espeak-ng").value_or("espeak-ng"), "-w", wav.string(), "Please write this sentence down for me."}).exitCode != 0) return {};
    auto pcm = readWavAsFloat(wav);
    if (!pcm) return {};
    auto converter = makePulseAudioCapture()->makeConverter(pcm->second);
    auto speech = converter->convert(pcm->first.data(), pcm->first.size() / size_t(pcm->second.channels)).samples;
    auto tail = converter->drain().samples;
    speech.insert(speech.end(), tail.begin(), tail.end());
    return speech;
}

// Writes into the microphone's fifo at the pace of real time, so that the server hears it as a
// microphone would: half a second of room tone, the speech, then room tone until stopped.
class Microphone {
public:
    Microphone(std::filesystem::path fifo, std::vector<int16_t> speech) {
        writer_ = std::thread([this, fifo = std::move(fifo), speech = std::move(speech)] {
            FILE* out = std::fopen(fifo.c_str(), "wb");
            if (!out) return;
            std::mt19937 random(7);
            std::uniform_int_distribution<int> noise(-3, 3);
            std::vector<int16_t> all;
            for (int i = 0; i < 8000; ++i) all.push_back(int16_t(noise(random)));
            all.insert(all.end(), speech.begin(), speech.end());
            size_t at = 0;
            while (!stop_) {
                std::vector<int16_t> chunk(1600);
                for (auto& s : chunk) s = at < all.size() ? all[at++] : int16_t(noise(random));
                std::fwrite(chunk.data(), 2, chunk.size(), out);
                std::fflush(out);
                std::this_thread::sleep_for(100ms);
            }
            std::fclose(out);
        });
    }
    ~Microphone() {
        stop_ = true;
        writer_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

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
    Recorder recorder(audio.environment(queue, dir.path()), RecorderClock::system());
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
    EXPECT_FALSE(std::filesystem::exists(pending));
}

}  // namespace
}  // namespace varnoli
