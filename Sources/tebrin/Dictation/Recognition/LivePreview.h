#pragma once
#include "tebrin/Dictation/Recognition/LiveText.h"
#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnoli {

class ApplePreviewTranscriber;
class MainQueue;
class SpeechRecognizer;
struct Config;

// The running guess of what has been said, for the listening HUD: at the start of a recording it
// starts the platform's streaming recogniser (when recognition resolves to "apple") or the periodic
// whisper-cli preview, and forwards their text; stopping hands back what the final recognition must
// wait for. Used on the main thread.
class LivePreview {
public:
    using BufferHandler = std::function<void(const std::vector<int16_t>&)>;
    // Installs a handler for the recorder's captured buffers, or removes it when given none.
    using AudioTap = std::function<void(BufferHandler)>;

    LivePreview(MainQueue& mainQueue, std::shared_ptr<SpeechRecognizer> platform, PreviewTicks ticks = dispatchTicks());
    ~LivePreview();
    LivePreview(const LivePreview&) = delete;
    LivePreview& operator=(const LivePreview&) = delete;

    // Set by the owner; always called on the main thread.
    std::function<void(const LiveText&)> onUpdate;

    // False when the chosen engine cannot run; there is no fall-back from one engine to the other.
    bool start(const Config& config, const std::string& vocab, PreviewTranscriber::Snapshot snapshot,
               std::function<bool()> hasSpokenYet, AudioTap audioTap);
    PreviewShutdown stop();
    bool isRunning();

    PreviewTranscriber& whisper() { return *whisper_; }
    ApplePreviewTranscriber& apple() { return *apple_; }

private:
    std::shared_ptr<SpeechRecognizer> platform_;
    std::unique_ptr<PreviewTranscriber> whisper_;
    std::shared_ptr<ApplePreviewTranscriber> apple_;
    AudioTap audioTap_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();  // the engines' forwarders hold it weakly
};

}  // namespace varnoli
