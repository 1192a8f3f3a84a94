#pragma once
#include "Platform/SoundPlayer.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoli {

// Remembers what it was asked to play; a test ends a recording with finish() as the server would.
class FakeSoundPlayer final : public SoundPlayer {
public:
    void play(const std::filesystem::path& wav) override {
        std::lock_guard lock(mutex);
        played.push_back(wav.stem().string());
        recording.reset();
        finished = nullptr;
    }
    bool playRecording(WavFile wav, std::function<void()> whenFinished) override {
        std::lock_guard lock(mutex);
        if (refuses || !wav.format().isPCM16()) return false;
        recording = std::move(wav);
        finished = std::move(whenFinished);
        return true;
    }
    void stop() override {
        std::lock_guard lock(mutex);
        recording.reset();
        finished = nullptr;
    }
    bool isPlaying() override {
        std::lock_guard lock(mutex);
        return recording.has_value();
    }

    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        return played;
    }
    // The recording was heard to the end.
    void finish() {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex);
            recording.reset();
            done = std::exchange(finished, nullptr);
        }
        if (done) done();
    }

    std::mutex mutex;
    std::vector<std::string> played;
    std::optional<WavFile> recording;  // what plays now
    std::function<void()> finished;
    bool refuses = false;  // as a desktop without a sound server
};

}  // namespace varnoli
