/*
 * Answers device queries from a list and a default that the test sets directly, so changes show at
 * the next call; an id not in the list has no name.
 */
#pragma once
#include "Platform/AudioDevices.h"

namespace varnoli {

class FakeAudioDevices final : public AudioDevices {
public:
    std::vector<AudioInputCandidate> devices;
    std::optional<uint32_t> defaultInput;

    std::vector<AudioInputCandidate> inputDevices() override { return devices; }
    std::optional<uint32_t> defaultInputDevice() override { return defaultInput; }
    std::optional<std::string> deviceName(uint32_t id) override {
        for (const auto& d : devices)
            if (d.id == id) return d.name;
        return std::nullopt;
    }
};

}  // namespace varnoli
