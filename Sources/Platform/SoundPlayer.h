#pragma once
#include "Platform/WavFile.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace varnoli {

// Plays sound on the default output: short cue files, and recordings that can be stopped and say
// when they have been heard to the end. One sound at a time: each play stops the last.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a short 16-bit PCM WAV file from its start.
    virtual void play(const std::filesystem::path& wav) = 0;
    // Plays a 16-bit PCM recording from its start, its frames read as they are played, so that a
    // long one is never held whole. `finished` runs once, on a thread of the player's, when the last
    // frame has been played or the sound server ended the stream; never after stop() or the next
    // play. It must not call the player. False when nothing plays: no sound server, or not 16-bit PCM.
    virtual bool playRecording(WavFile recording, std::function<void()> finished) = 0;
    // Stops what plays; nothing when nothing does.
    virtual void stop() = 0;
    // True from a play until its sound has been played to the end or stopped.
    virtual bool isPlaying() = 0;
};

std::unique_ptr<SoundPlayer> makePulseSoundPlayer();  // linux/PulseSoundPlayer.cpp

}  // namespace varnoli
