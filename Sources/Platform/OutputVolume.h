#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The default output device's mute and volume, and what is playing on the sound server.
class OutputVolume {
public:
    struct PlayingStream {
        int pid = 0;              // 0 when the stream does not say
        std::string application;  // empty when the stream does not say
    };
    virtual ~OutputVolume() = default;
    // Devices are numbered from 1.
    virtual std::optional<uint32_t> defaultOutputDevice() = 0;
    virtual std::optional<uint32_t> mute(uint32_t device) = 0;  // 1 = muted
    virtual bool muteSettable(uint32_t device) = 0;
    virtual bool setMute(uint32_t device, uint32_t value) = 0;
    virtual std::optional<float> volume(uint32_t device) = 0;  // 0.0 ... 1.0 at the normal level
    virtual bool setVolume(uint32_t device, float value) = 0;
    virtual std::optional<std::string> deviceUID(uint32_t device) = 0;
    virtual std::optional<uint32_t> device(const std::string& uid) = 0;
    // Streams that are playing now (not paused); none when the server cannot be asked.
    virtual std::optional<std::vector<PlayingStream>> streamsPlaying() = 0;
};

std::unique_ptr<OutputVolume> makePulseOutputVolume();  // linux/PulseOutputVolume.cpp

}  // namespace varnoli
