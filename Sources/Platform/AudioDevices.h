#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// One input device of the sound server, as the microphone choice sees it.
struct AudioInputCandidate {
    uint32_t id = 0;   // never 0 for a real device
    std::string uid;   // the persistent name the server knows the device by
    std::string name;  // its display name
    int inputChannels = 0;
    bool isHidden = false;           // not a microphone of its own (an output's monitor)
    bool canBeDefaultInput = true;
    bool isPrivateAggregate = false;
    bool operator==(const AudioInputCandidate&) const = default;
};

// The input devices of the sound server.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    // Every input device, in the server's order; empty when the server does not answer.
    virtual std::vector<AudioInputCandidate> inputDevices() = 0;
    virtual std::optional<uint32_t> defaultInputDevice() = 0;
    virtual std::optional<std::string> deviceName(uint32_t id) = 0;
};

std::unique_ptr<AudioDevices> makePulseAudioDevices();  // linux/PulseAudioDevices.cpp

}  // namespace varnoli
