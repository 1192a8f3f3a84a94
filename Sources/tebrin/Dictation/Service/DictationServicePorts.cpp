/*
 * Puts the application's recorder behind the port that the dictation service drives. Calls pass
 * straight through with their arguments and results unchanged, and the two handler setters store
 * the service's callbacks in the recorder's own callback fields. The adapter keeps no recording
 * state of its own.
 */
#include "tebrin/Dictation/Service/DictationServicePorts.h"

#include "tebrin/Dictation/Audio/Recorder.h"

namespace varnoli {
namespace {

// The application's recorder, driven by the dictation service.
class RecorderPort final : public DictationRecorderPort {
public:
    explicit RecorderPort(Recorder& recorder) : recorder_(recorder) {}
    std::filesystem::path start(int maxSeconds, bool sounds, bool autoStopSilence, double autoStopSilenceSeconds,
                                bool muteOutput, OutputMute::Fallback muteOutputFallback) override {
        return recorder_.start(maxSeconds, sounds, autoStopSilence, autoStopSilenceSeconds, muteOutput, muteOutputFallback);
    }
    std::optional<FinishedRecording> stop(RecordingStopReason reason, bool playStopSound) override {
        return recorder_.stop(reason, playStopSound);
    }
    void cancel(bool silently) override { recorder_.cancel(silently); }
    void applySilenceSettings(bool enabled, double seconds) override { recorder_.applySilenceSettings(enabled, seconds); }
    void applyMaxSeconds(int seconds) override { recorder_.applyMaxSeconds(seconds); }
    // Read from the recorder at every call, so the answer also follows a recording that ended
    // without a call through this port.
    bool isRecording() const override { return recorder_.isRecording; }
    bool prewarmRequested() const override { return recorder_.prewarmRequested; }
    void prewarm() override { recorder_.prewarm(); }
    void cancelPrewarm() override { recorder_.cancelPrewarm(); }
    // One handler serves four recorder callbacks, and the reason passed to it tells them apart.
    // The first three take copies and only the last one moves: an earlier move would leave the
    // later callbacks without a usable handler.
    void setAutoStopHandler(std::function<void(RecordingStopReason)> handler) override {
        recorder_.onSilenceDetected = handler;
        recorder_.onMaxDurationReached = handler;
        recorder_.onFileWriteFailed = handler;
        recorder_.onConfigurationChanged = std::move(handler);
    }
    void setReadyToSpeakHandler(std::function<void()> handler) override { recorder_.onReadyToSpeak = std::move(handler); }

private:
    // Borrowed, not owned: the recorder must outlive the port.
    Recorder& recorder_;
};

}  // namespace


std::unique_ptr<DictationRecorderPort> recorderPort(Recorder& recorder) { return std::make_unique<RecorderPort>(recorder); }

}  // namespace varnoli
