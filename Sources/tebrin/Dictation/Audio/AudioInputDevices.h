#pragma once
#include "Platform/AudioDevices.h"

#include <optional>
#include <string>
#include <vector>

// The microphones a user may choose, the connected device behind a stored UID, and the name of the
// microphone a recording would use. Every call asks the sound server afresh.
namespace varnoli::AudioInputDevices {

struct Device {
    uint32_t id = 0;
    std::string uid;
    std::string name;
    bool operator==(const Device&) const = default;
};
using Candidate = AudioInputCandidate;

std::vector<Candidate> candidates(AudioDevices& system);
// Sorted by name as a file manager sorts (case-insensitive, numbers by value), stably; the stored
// choice stays listed even when it would otherwise be filtered out.
std::vector<Device> all(AudioDevices& system, const std::string& keeping);
std::optional<Device> device(AudioDevices& system, const std::string& uid);
std::optional<std::string> currentInputName(AudioDevices& system, const std::string& storedUID);
// The system's default input device; none when there is none or it is not an input device.
std::optional<Device> defaultInput(AudioDevices& system);
// Natural order of two names: <0, 0, >0.
int compareNames(const std::string& a, const std::string& b);

}  // namespace varnoli::AudioInputDevices
