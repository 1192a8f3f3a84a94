/*
 * Stands in for a microphone in tests: an engine whose buffers are pushed by hand, a simple
 * converter to 16 kHz mono, and a WAV reader to supply samples. A test sets the script, lets the
 * code under test make an engine, install a tap and start it, then calls deliver() to run the tap
 * on its own thread.
 */
#include "Platform/fake/FakeAudioCapture.h"

#include "Platform/WavFile.h"

#include <cmath>

namespace varnoli {

int FakeAudioEngine::setInputDevice(const std::string& uid) {
    // A scripted failure leaves the earlier pinned device in place.
    if (script_.selectStatus == 0) pinnedDevice = uid;
    return script_.selectStatus;
}

void FakeAudioEngine::installTap(size_t framesPerBuffer, Tap tap) {
    std::lock_guard lock(mutex_);
    tapFrames = framesPerBuffer;
    tap_ = std::move(tap);
}

void FakeAudioEngine::removeTap() {
    std::lock_guard lock(mutex_);
    tap_ = nullptr;
}

std::optional<std::string> FakeAudioEngine::start() {
    // A scripted error leaves the engine's running state and start count as they were.
    if (script_.startError) return script_.startError;
    running_ = true;
    ++starts;
    return std::nullopt;
}

bool FakeAudioEngine::deliver(const std::vector<float>& interleaved) {
    Tap tap;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so a tap may remove or replace itself
        // without deadlocking on the mutex.
        tap = tap_;
    }
    if (!tap || !running_) return false;
    const size_t channels = static_cast<size_t>(std::max(1, script_.tap.channels));
    tap(interleaved.data(), interleaved.size() / channels, script_.tap);
    return true;
}

namespace {

// Mono by averaging, then the nearest earlier sample at 16 kHz: enough for the tests' formats.
class FakeConverter final : public AudioConverter {
public:
    explicit FakeConverter(AudioFormat from) : from_(from) {}
    Result convert(const float* samples, size_t frames) override {
        Result result;
        const size_t channels = static_cast<size_t>(from_.channels);
        const double step = from_.sampleRate / 16000.0;
        // `position_` and `consumed_` count source frames since the first call, so the sampling
        // step carries over buffer edges. At 48 kHz the step is 3: a first buffer of 100 frames
        // yields frames 0, 3 to 99, 34 samples, and the next begins at position 102, its frame 2.
        // The position never falls behind `consumed_`, so the index cannot wrap.
        for (; position_ < static_cast<double>(consumed_ + frames); position_ += step) {
            const size_t f = static_cast<size_t>(position_) - consumed_;
            double sum = 0;
            for (size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
            const double v = std::lround(sum / static_cast<double>(channels) * 32768.0);
            // Full scale 1.0 scales to 32768, one more than int16_t holds, and is clamped to
            // 32767.
            result.samples.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
        }
        consumed_ += frames;
        return result;
    }
    // Nothing is held back between calls, so there is nothing to flush.
    Result drain() override { return {}; }

private:
    AudioFormat from_;
    double position_ = 0;
    size_t consumed_ = 0;
};

}  // namespace

std::unique_ptr<AudioEngine> FakeAudioCapture::makeEngine() {
    auto engine = std::make_unique<FakeAudioEngine>(next);
    // The caller owns the engine; this pointer does not keep it alive.
    engines_.push_back(engine.get());
    return engine;
}

std::unique_ptr<AudioConverter> FakeAudioCapture::makeConverter(const AudioFormat& from) {
    // A rate of 0 would make the converter's step 0 and its loop endless, and zero channels would
    // divide by zero.
    if (!converterAvailable || from.sampleRate <= 0 || from.channels < 1) return nullptr;
    return std::make_unique<FakeConverter>(from);
}

std::optional<std::pair<std::vector<float>, AudioFormat>> readWavAsFloat(const std::filesystem::path& path) {
    auto file = WavFile::open(path);
    if (!file) return std::nullopt;
    auto samples = file->floatSamples();
    if (!samples) return std::nullopt;
    AudioFormat format;
    format.channels = file->format().channels;
    format.sampleRate = file->format().sampleRate;
    return std::make_pair(std::move(*samples), format);
}

}  // namespace varnoli
