/*
 * Makes the PulseAudio and MPRIS services once and lends them to a recorder through its
 * environment.
 */
#include "tebrin/Dictation/Audio/SystemAudio.h"

#include "Platform/AudioCapture.h"
#include "Platform/AudioDevices.h"
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"
#include "Platform/SoundPlayer.h"

namespace varnoli {

SystemAudio::SystemAudio()
    : capture(makePulseAudioCapture()),
      devices(makePulseAudioDevices()),
      output(makePulseOutputVolume()),
      keys(makeMprisMediaKeys()),
      player(makePulseSoundPlayer()) {}

// Defined here, where the service headers are included, because deleting through each unique_ptr
// needs the complete type.
SystemAudio::~SystemAudio() = default;

Recorder::Environment SystemAudio::environment(MainQueue& mainQueue, const std::filesystem::path& dataFolder,
                                               std::function<std::string()> inputDeviceUID) {
    Recorder::Environment env;
    // The environment owns neither the queue nor the services: these are bare pointers, so both
    // must outlive whatever records through it.
    env.mainQueue = &mainQueue;
    env.capture = capture.get();
    env.devices = devices.get();
    env.output = output.get();
    env.mediaKeys = keys.get();
    env.player = player.get();
    env.inputDeviceUID = std::move(inputDeviceUID);
    env.recordingsFolder = recordingsFolder();
    env.dataFolder = dataFolder;
    env.soundsFolder = soundsFolder();
    return env;
}

}  // namespace varnoli
