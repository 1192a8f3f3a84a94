#pragma once
#include "tebrin/Dictation/Audio/AudioInputDevices.h"

#include <optional>
#include <string>

namespace varnoli {

// This desktop asks no permission to record: the microphone is ready when the sound server names
// one that a recording would use. That is the stored choice while it is connected, else the
// server's default input unless it is an output's monitor (which records what plays, not a voice).
// None when the server does not answer or has no such device.
namespace SetupMicrophone {
std::optional<AudioInputDevices::Device> answering(AudioDevices& system, const std::string& storedUID);
}

}  // namespace varnoli
