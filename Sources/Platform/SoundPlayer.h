#pragma once
#include <filesystem>
#include <memory>

namespace varnoli {

// Plays short sound files on the default output.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a 16-bit PCM WAV file from its start, stopping what this player still plays.
    virtual void play(const std::filesystem::path& wav) = 0;
};

std::unique_ptr<SoundPlayer> makePulseSoundPlayer();  // linux/PulseSoundPlayer.cpp

}  // namespace varnoli
