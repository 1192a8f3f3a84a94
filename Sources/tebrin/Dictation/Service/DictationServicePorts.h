#pragma once
#include "tebrin/Dictation/Audio/OutputMute.h"
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Common/HUDMessageTone.h"
#include "tebrin/Dictation/Common/RecordingStopReason.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Recognition/DictationRunOutcome.h"
#include "tebrin/Settings/Config.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tebrin/Dictation/Recognition/PreviewTranscriber.h"

namespace varnoli {

class Recorder;
namespace Transcriber {
class Cancellation;
}
namespace ScreenContext {
class Pending;
}

// What the dictation service asks of the recorder: the application's Recorder, or a test's fake.
// Main thread only; the two handlers may be called on any thread.
class DictationRecorderPort {
public:
    virtual ~DictationRecorderPort() = default;
    // The new WAV file; throws Recorder::RecorderError (or another exception) with the text to show.
    virtual std::filesystem::path start(int maxSeconds, bool sounds, bool autoStopSilence, double autoStopSilenceSeconds,
                                        bool muteOutput, OutputMute::Fallback muteOutputFallback) = 0;
    virtual std::optional<FinishedRecording> stop(RecordingStopReason reason, bool playStopSound) = 0;
    virtual void cancel(bool silently) = 0;
    virtual void applySilenceSettings(bool enabled, double seconds) = 0;
    virtual void applyMaxSeconds(int seconds) = 0;
    virtual bool isRecording() const = 0;
    virtual bool prewarmRequested() const = 0;
    // Requests the prewarm and runs it on the recorder's engine queue.
    virtual void prewarm() = 0;
    // Clears the request and undoes the prewarm on the engine queue.
    virtual void cancelPrewarm() = 0;
    // The recorder's own stop requests (silence, the hard limit, a changed input) and its start cue.
    virtual void setAutoStopHandler(std::function<void(RecordingStopReason)> handler) = 0;
    virtual void setReadyToSpeakHandler(std::function<void()> handler) = 0;
};

// The port over the application's recorder.
std::unique_ptr<DictationRecorderPort> recorderPort(Recorder& recorder);

// What the dictation service shows while it listens and processes: the listening display (mini
// HUD or live preview) with its live recogniser. Main thread only.
class DictationPreviewPort {
public:
    struct Look {
        std::optional<std::string> translatingTo;  // the output language's name, for a translation
        std::optional<std::string> stopKey;        // the key that ends a hands-free recording
        bool blursGuess = false;
    };
    virtual ~DictationPreviewPort() = default;
    virtual void start(const Config& config, const std::string& vocab, bool mini, const Look& look) = 0;
    virtual void switchToLive(const Config& config, const std::string& vocab, const Look& look) = 0;
    virtual void retarget(const Look& look) = 0;
    virtual void readyToSpeak() = 0;
    // Shows "processing" and stops the live recogniser.
    virtual PreviewShutdown stopRecording() = 0;
    virtual void hide() = 0;
    virtual void finish() = 0;
    // The result waits for something further: the display stays up, with the note when there is one.
    virtual void hold(const std::optional<std::string>& note) = 0;
    virtual void showFormatting() = 0;
    virtual void showTranslating() = 0;
    virtual bool isRunning() const = 0;
    // An outcome or notice on the dictation display; a display without one shows nothing.
    virtual void showMessage(const std::string&, HUDMessageTone, double) {}
    // A message of the program on the display's message pill, the dictation's display kept as it is.
    virtual void showFlash(const std::string&, HUDMessageTone, double) {}

    // Set by the service when it creates the display (main thread).
    std::function<void()> onFrameSaved, onCancelPressed, onStopPressed;
    // Each batch of the recording's microphone levels, where the display taps them.
    std::function<void(const std::vector<float>& levels)> onLevels;
};

// One dictation run as the service hands it to the work queue.
struct DictationRunRequest {
    std::filesystem::path wav;
    Config config;
    DictionaryDocument dictionary;  // the word dictionary whose replacement rules this dictation applies
    std::string vocab;
    RecordingStopReason stopReason = RecordingStopReason::manual;
    TranscriptPostProcessPlan plan;
    std::string systemPrompt;
    std::string translatePrompt;
    std::shared_ptr<Transcriber::Cancellation> cancellation;
    bool serverUsable = false;
    // The text before the caret read as the recording started; none for a file.
    std::shared_ptr<ScreenContext::Pending> screenContext;
    std::function<void(DictationPostProcess::Stage)> onStage;
    std::function<void(bool)> onAwaitingServer;
    std::function<void(DictationRun::Step)> onStep;  // the run's progress, for the step box
};

}  // namespace varnoli
