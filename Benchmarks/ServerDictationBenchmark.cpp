// Building the dictation service's request for a recording: the whole WAV in base64, its SHA-256
// and length, and the JSON body, as a dictation sent to the service and every resend of a kept one
// do before the first byte goes out. A 300-second recording of the recorder's format is 9.6 MB.
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace varnoli;

// A 16 kHz mono 16-bit WAV of `seconds` of noise (the bytes do not change the work).
std::string recording(int seconds) {
    const uint32_t data = uint32_t(seconds) * 32000;
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string wav = "RIFF" + le32(36 + data) + "WAVE" + "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
                      le32(16000) + le32(32000) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(data);
    std::mt19937 random(7);
    wav.reserve(wav.size() + data);
    for (uint32_t i = 0; i < data; ++i) wav.push_back(char(random()));
    return wav;
}

void BM_RequestBodyForARecording(benchmark::State& state) {
    const std::string wav = recording(int(state.range(0)));
    ServerJob job;
    job.terms = {{"vernolly", "Varnoli"}};
    for (auto _ : state) {
        // The run takes over the bytes it read from the recording's file; their copy is not timed.
        state.PauseTiming();
        std::string read = wav;
        state.ResumeTiming();
        const int64_t ms = WAVDuration::milliseconds(read).value_or(0);
        const std::string body = job.request(ServerDictationRun::audioInput(std::move(read), ms), false, false).encoded();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wav.size()));
}
BENCHMARK(BM_RequestBodyForARecording)->Arg(5)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
