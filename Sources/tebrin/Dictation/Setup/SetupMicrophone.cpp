#include "tebrin/Dictation/Setup/SetupMicrophone.h"

namespace varnoli {

std::optional<AudioInputDevices::Device> SetupMicrophone::answering(AudioDevices& system, const std::string& storedUID) {
    const std::vector<AudioInputDevices::Candidate> candidates = AudioInputDevices::candidates(system);
    auto device = [](const AudioInputDevices::Candidate& c) { return AudioInputDevices::Device{c.id, c.uid, c.name}; };
    if (!storedUID.empty())
        for (const auto& c : candidates)
            if (c.uid == storedUID) return device(c);
    const std::optional<uint32_t> fallback = system.defaultInputDevice();
    if (!fallback) return std::nullopt;
    for (const auto& c : candidates)
        if (c.id == *fallback && !c.isHidden) return device(c);
    return std::nullopt;
}

}  // namespace varnoli
