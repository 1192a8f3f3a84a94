#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class AudioCapture;
class AudioDevices;
class AudioEngine;
class MainQueue;

// Listens to one microphone for the practice help and reports its level, 0 at -60 dBFS and below,
// 1 at 0 dBFS, linear in decibels between. Measured on the capture thread, delivered on the main
// thread; a meter that is gone gets nothing more.
class MicLevelMeter {
public:
    MicLevelMeter(AudioCapture& capture, AudioDevices& devices, MainQueue& main);
    ~MicLevelMeter();
    MicLevelMeter(const MicLevelMeter&) = delete;
    MicLevelMeter& operator=(const MicLevelMeter&) = delete;

    std::function<void(float level)> onLevel;

    // Meters the source with that name ("" for the default input); the same source again does
    // nothing, another restarts. A source that is gone is metered on the default input.
    void start(const std::string& deviceUID);
    void stop();
    bool isRunning() const { return engine_ != nullptr; }
    const std::optional<std::string>& deviceUID() const { return deviceUID_; }

    // The level of interleaved frames, from the first channel's RMS.
    static float level(const float* samples, size_t frames, int channels);

private:
    AudioCapture& capture_;
    AudioDevices& devices_;
    MainQueue& main_;
    std::unique_ptr<AudioEngine> engine_;
    std::optional<std::string> deviceUID_;
    std::shared_ptr<MicLevelMeter*> self_;
};

}  // namespace varnoli
