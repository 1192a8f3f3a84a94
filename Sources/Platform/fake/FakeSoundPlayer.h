#pragma once
#include "Platform/SoundPlayer.h"

#include <mutex>
#include <vector>

namespace varnoli {

class FakeSoundPlayer final : public SoundPlayer {
public:
    void play(const std::filesystem::path& wav) override {
        std::lock_guard lock(mutex);
        played.push_back(wav.stem().string());
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        return played;
    }
    std::mutex mutex;
    std::vector<std::string> played;
};

}  // namespace varnoli
