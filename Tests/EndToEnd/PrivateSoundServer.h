#pragma once
// A private pulseaudio for tests, with a null sink "out" and a pipe source "mic" that the test feeds
// with speech made by espeak-ng, at the pace of a real microphone.
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/AudioCapture.h"
#include "Support/Xvfb.h"
#include "Platform/fake/FakeAudioCapture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace varnoli::test {

// pulseaudio on a socket of its own, with the default sink "out" and the default source "mic".
class PrivateSoundServer {
public:
    static bool installed() { return programInstalled("pulseaudio") && programInstalled("pactl"); }

    PrivateSoundServer() {
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::vector<std::string> argv = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L", "module-native-protocol-unix",
            "-L", "module-null-sink sink_name=out",
            "-L", "module-pipe-source source_name=mic file=" + fifo().string() + " format=s16le rate=16000 channels=1"};
        ScopedEnv run{"XDG_RUNTIME_DIR", runtime_.string()};
        ScopedEnv home{"HOME", dir_.path().string()};
        server_ = std::make_unique<BackgroundProgram>(argv);
        ready_ = VarnoliHome::waitFor([&] { return pactl({"info"}).exitCode == 0; });
    }
    ~PrivateSoundServer() { server_.reset(); }

    bool ready() const { return ready_; }
    std::filesystem::path fifo() const { return dir_ / "mic.fifo"; }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", runtime_.string()}, {"PULSE_SERVER", "unix:" + (runtime_ / "pulse" / "native").string()}};
    }
    ProgramResult pactl(const std::vector<std::string>& words) const {
        std::vector<std::string> argv = {programPath("pactl").value_or("pactl")};
        argv.insert(argv.end(), words.begin(), words.end());
        return runProgram(argv, environment());
    }
    bool sinkMuted() const { return pactl({"get-sink-mute", "out"}).out == "Mute: yes\n"; }

private:
    TempDir dir_;
    std::filesystem::path runtime_ = dir_ / "run";
    std::unique_ptr<BackgroundProgram> server_;
    bool ready_ = false;
};

// Speech from espeak-ng at 16 kHz, converted by the same resampler that capture uses.
inline std::vector<int16_t> spokenSentence(const std::filesystem::path& folder) {
    const auto wav = folder / "speech.wav";
    if (runProgram({programPath("espeak-ng").value_or("espeak-ng"), "-w", wav.string(), "Please write this sentence down for me."}).exitCode != 0) return {};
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
            // Never blocks: while the server does not read (no one records), what is said is lost,
            // as it would be in a room.
            const int out = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (out < 0) return;
            std::mt19937 random(7);
            std::uniform_int_distribution<int> noise(-3, 3);
            std::vector<int16_t> all;
            for (int i = 0; i < 8000; ++i) all.push_back(int16_t(noise(random)));
            all.insert(all.end(), speech.begin(), speech.end());
            size_t at = 0;
            while (!stop_) {
                std::vector<int16_t> chunk(1600);
                for (auto& s : chunk) s = at < all.size() ? all[at++] : int16_t(noise(random));
                [[maybe_unused]] ssize_t written = ::write(out, chunk.data(), chunk.size() * 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(out);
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

}  // namespace varnoli::test
