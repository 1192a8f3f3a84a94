#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The sample layout of a capture: interleaved 32-bit float frames at a rate.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
    std::string description() const;  // "48000 Hz, 2 ch, float32 interleaved"
};

// One capture engine: a record stream on one input device of the sound server. Its tap receives
// the device's buffers on the capture thread while the engine runs.
class AudioEngine {
public:
    using Tap = std::function<void(const float* samples, size_t frames, const AudioFormat& format)>;
    virtual ~AudioEngine() = default;
    // What the input hardware delivers, and what the tap is given; none when no input answers.
    virtual std::optional<AudioFormat> hardwareFormat() = 0;
    virtual std::optional<AudioFormat> tapFormat() = 0;
    // Whether the sound server itself answers: with no input format, it tells a missing sound
    // server from a server without a microphone.
    virtual bool soundServerAnswers() { return true; }
    // Records from the device with this unique ID instead of the default input: 0, or a
    // non-zero status when the device cannot be selected.
    virtual int setInputDevice(const std::string& uid) = 0;
    virtual void installTap(size_t framesPerBuffer, Tap tap) = 0;
    virtual void removeTap() = 0;
    // Starts capture; the error's text when it cannot.
    virtual std::optional<std::string> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Called on the sound server's thread when the input configuration changed under the engine:
    // its device went away, moved, or the devices or the default input changed.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

// Turns captured buffers of one format into 16 kHz mono signed 16-bit samples.
class AudioConverter {
public:
    struct Result {
        std::vector<int16_t> samples;
        std::optional<std::string> error;
    };
    virtual ~AudioConverter() = default;
    virtual Result convert(const float* samples, size_t frames) = 0;
    // What the converter still holds at the end of the stream.
    virtual Result drain() = 0;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual std::unique_ptr<AudioEngine> makeEngine() = 0;
    // None when no converter from that format exists.
    virtual std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from) = 0;
};

// The sound server through libpulse, resampled with libsoxr (linux/PulseAudioCapture.cpp).
std::unique_ptr<AudioCapture> makePulseAudioCapture();

}  // namespace varnoli
