/*
 * Runs one of two preview engines for a recording and forwards its text to a single onUpdate.
 * Starting first stops whatever ran before, then picks the engine from the resolved backend; the
 * platform engine is also fed the recorder's buffers through the audio tap.
 */
#include "tebrin/Dictation/Recognition/LivePreview.h"

#include "Platform/SpeechRecognizer.h"
#include "tebrin/Dictation/Recognition/AppleAnalyzerSession.h"
#include "tebrin/Dictation/Recognition/ApplePreviewTranscriber.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Settings/Config.h"

#include <utility>

namespace varnoli {

// The platform pointer is copied into its own member before the last initialiser moves it away;
// this relies on the members' declaration order.
LivePreview::LivePreview(MainQueue& mainQueue, std::shared_ptr<SpeechRecognizer> platform, PreviewTicks ticks)
    : platform_(platform),
      whisper_(std::make_unique<PreviewTranscriber>(mainQueue, std::move(ticks))),
      apple_(std::make_shared<ApplePreviewTranscriber>(mainQueue, std::move(platform))) {
    std::weak_ptr<char> alive = alive_;
    // A whisper preview text counts as settled as a whole.
    whisper_->onUpdate = [this, alive](const std::string& text) {
        // The token is tested before onUpdate, a member that must not be touched once the preview
        // is gone.
        if (!alive.expired() && onUpdate) onUpdate(LiveText{text, TranscriberText::characterCount(text)});
    };
    apple_->onUpdate = [this, alive](const LiveText& update) {
        if (!alive.expired() && onUpdate) onUpdate(update);
    };
}

LivePreview::~LivePreview() {
    stop();
    alive_.reset();
}

bool LivePreview::start(const Config& config, const std::string& vocab, PreviewTranscriber::Snapshot snapshot,
                        std::function<bool()> hasSpokenYet, AudioTap audioTap) {
    stop();
    // Kept before the engine is chosen, so stop calls the tap with no handler after a whisper run
    // too. A tap must accept a removal when nothing was installed.
    audioTap_ = std::move(audioTap);
    if (resolveRecognitionBackend(config, platform_->isAvailable()) != "apple")
        return whisper_->start(config, vocab, std::move(snapshot), std::move(hasSpokenYet));
    if (!apple_->start(config, vocab)) return false;
    if (audioTap_) {
        // The handler holds the engine weakly, so a buffer arriving late neither keeps it alive
        // nor reaches a dead one.
        std::weak_ptr<ApplePreviewTranscriber> weak = apple_;
        bool available = platform_->isAvailable();
        audioTap_([weak, available](const std::vector<int16_t>& samples) {
            auto engine = weak.lock();
            if (!engine || !available) return;
            if (auto session = engine->session()) session->feed(samples);
        });
    }
    return true;
}

PreviewShutdown LivePreview::stop() {
    // The tap is removed before the engines stop, and the exchange makes a second stop skip it.
    if (AudioTap tap = std::exchange(audioTap_, nullptr)) tap(nullptr);
    PreviewShutdown shutdown = whisper_->stop();
    apple_->stop();
    return shutdown;
}

bool LivePreview::isRunning() { return whisper_->isRunning() || apple_->isRunning(); }

}  // namespace varnoli
