#include "Platform/fake/FakeAudioCapture.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace varnoli {

int FakeAudioEngine::setInputDevice(const std::string& uid) {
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
    if (script_.startError) return script_.startError;
    running_ = true;
    ++starts;
    return std::nullopt;
}

bool FakeAudioEngine::deliver(const std::vector<float>& interleaved) {
    Tap tap;
    {
        std::lock_guard lock(mutex_);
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
        for (; position_ < static_cast<double>(consumed_ + frames); position_ += step) {
            const size_t f = static_cast<size_t>(position_) - consumed_;
            double sum = 0;
            for (size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
            const double v = std::lround(sum / static_cast<double>(channels) * 32768.0);
            result.samples.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
        }
        consumed_ += frames;
        return result;
    }
    Result drain() override { return {}; }

private:
    AudioFormat from_;
    double position_ = 0;
    size_t consumed_ = 0;
};

}  // namespace

std::unique_ptr<AudioEngine> FakeAudioCapture::makeEngine() {
    auto engine = std::make_unique<FakeAudioEngine>(next);
    engines_.push_back(engine.get());
    return engine;
}

std::unique_ptr<AudioConverter> FakeAudioCapture::makeConverter(const AudioFormat& from) {
    if (!converterAvailable || from.sampleRate <= 0 || from.channels < 1) return nullptr;
    return std::make_unique<FakeConverter>(from);
}

std::optional<std::pair<std::vector<float>, AudioFormat>> readWavAsFloat(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
        return v;
    };
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0) return std::nullopt;
    AudioFormat format;
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= s.size();) {
        const uint32_t size = u(at + 4, 4);
        if (size > s.size() - at - 8) return std::nullopt;
        if (s.compare(at, 4, "fmt ") == 0) {
            format.channels = static_cast<int>(u(at + 10, 2));
            format.sampleRate = u(at + 12, 4);
        } else if (s.compare(at, 4, "data") == 0) {
            for (size_t i = 0; i + 1 < size; i += 2)
                samples.push_back(static_cast<float>(static_cast<int16_t>(u(at + 8 + i, 2))) / 32768.0f);
        }
        at += 8 + size + (size & 1);
    }
    if (format.channels < 1) return std::nullopt;
    return std::make_pair(std::move(samples), format);
}

}  // namespace varnoli
