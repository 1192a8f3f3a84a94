#pragma once
#include "Platform/AudioCapture.h"

#include <deque>
#include <filesystem>
#include <mutex>

namespace varnoli {

// An engine that plays prepared buffers (a WAV file cut into chunks, or samples given by the
// test) into its tap when the test calls deliver(), on the test's thread as the capture thread.
class FakeAudioEngine final : public AudioEngine {
public:
    struct Script {
        AudioFormat hardware{16000, 1};
        AudioFormat tap{16000, 1};
        int selectStatus = 0;                 // what setInputDevice answers
        std::optional<std::string> startError;
        bool inputAnswers = true;  // false: no input device, so no format
        bool soundServer = true;   // false: no sound server either
    };
    explicit FakeAudioEngine(Script script) : script_(std::move(script)) {}

    std::optional<AudioFormat> hardwareFormat() override {
        return script_.inputAnswers && script_.soundServer ? std::optional(script_.hardware) : std::nullopt;
    }
    std::optional<AudioFormat> tapFormat() override {
        return script_.inputAnswers && script_.soundServer ? std::optional(script_.tap) : std::nullopt;
    }
    bool soundServerAnswers() override { return script_.soundServer; }
    int setInputDevice(const std::string& uid) override;
    void installTap(size_t framesPerBuffer, Tap tap) override;
    void removeTap() override;
    std::optional<std::string> start() override;
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }
    void setConfigurationChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    // Hands one buffer to the tap; false when no tap is installed or the engine is stopped.
    bool deliver(const std::vector<float>& interleaved);
    void changeConfiguration() { if (handler_) handler_(); }
    std::string pinnedDevice;
    size_t tapFrames = 0;
    int starts = 0;

private:
    Script script_;
    std::mutex mutex_;
    Tap tap_;
    bool running_ = false;
    std::function<void()> handler_;
};

// Every engine it makes is kept, so that the test can drive the one the recorder uses now.
class FakeAudioCapture final : public AudioCapture {
public:
    std::unique_ptr<AudioEngine> makeEngine() override;
    std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from) override;
    FakeAudioEngine* current() const { return engines_.empty() ? nullptr : engines_.back(); }
    int enginesMade() const { return static_cast<int>(engines_.size()); }

    FakeAudioEngine::Script next;  // the script of the engines made from now on
    bool converterAvailable = true;

private:
    std::vector<FakeAudioEngine*> engines_;  // owned by the recorder; the last one is alive
};

// The samples of a 16-bit PCM WAV file as floats of full scale 1, with the file's format.
std::optional<std::pair<std::vector<float>, AudioFormat>> readWavAsFloat(const std::filesystem::path& path);

}  // namespace varnoli
