#pragma once
#include "tebrin/Dictation/Audio/Recorder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace varnoli {

class AudioCapture;
class AudioDevices;
class MainQueue;
class MediaKeys;
class OutputVolume;
class SoundPlayer;

// The sound server's services that the recorder works through, made once and kept together.
struct SystemAudio {
    SystemAudio();
    ~SystemAudio();

    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<AudioDevices> devices;
    std::unique_ptr<OutputVolume> output;
    std::unique_ptr<MediaKeys> keys;
    std::unique_ptr<SoundPlayer> player;

    // The recorder's surroundings over these services; `inputDeviceUID` is read at every start.
    Recorder::Environment environment(MainQueue& mainQueue, const std::filesystem::path& dataFolder,
                                      std::function<std::string()> inputDeviceUID);
};

}  // namespace varnoli
