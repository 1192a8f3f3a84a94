#pragma once
#include "tebrin/Dictation/Common/ControlOutcome.h"
#include "tebrin/Dictation/Common/DictationMode.h"
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Service/DictationServicePorts.h"
#include "tebrin/Settings/Config.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class MainQueue;
class SerialQueue;
struct DictationRetryItem;
namespace ScreenContext {
class Pending;
}

// Runs one dictation at a time: starts the recorder with the settings of the moment, opens the
// listening display, follows the recording (hands-free latch, change of mode, settings changed
// under it), stops it on the user's key or an automatic reason, and hands the WAV file to a
// dictation run on its work queue. A run is known by its cancellation token: only the run whose
// token is still current may change state. Every operation runs on the main thread.
class DictationService {
public:
    enum class State { idle, recording, transcribing };

    struct DictationError {
        enum class Kind { recorderFailed, transcriptionFailed, microphoneDenied, alreadyBusy };
        Kind kind = Kind::alreadyBusy;
        std::string text;  // of recorderFailed and transcriptionFailed
        std::string description() const;
    };

    // The microphone grant as the platform knows it before a recording. On this desktop nothing is
    // asked up front: a recording that opens the capture device is granted, one the sound server
    // refuses is denied.
    enum class MicrophoneAuthorization { authorized, notDetermined, denied };

    // The neighbours the service works with; every function may be left empty where noted.
    struct Environment {
        MainQueue* mainQueue = nullptr;
        std::function<Config()> reloadSettings;                       // default Config::reload
        std::function<MicrophoneAuthorization()> microphoneAuthorization;  // default authorized
        std::function<void(std::function<void(bool)>)> requestMicrophoneAccess;  // any thread may answer
        std::function<std::unique_ptr<DictationPreviewPort>()> makePreview;     // default: no display
        std::function<DictionaryDocument(const std::string& language)> loadDictionary;  // default DictionaryStore
        std::function<std::filesystem::path()> configFolder;          // prompt files; default Paths
        std::function<bool()> serverSignedIn;                         // an account of the dictation service
        // Warm-ups at recording start and on a change of mode.
        std::function<void(const Config&, DictationMode)> preloadQuestionRecheck;
        std::function<void(const Config&)> readWhisperModelAhead;  // whisper-cli's model into the page cache
        std::function<void(const Config&)> checkTranslationPair;
        std::function<void(const Config&, DictationMode, bool serverUsable)> prepareFormatter;
        // The dictation run itself, on the work queue.
        std::function<DictationRun::Outcome(const DictationRunRequest&)> run;
        // Keeps a recording whisper could not recognise, to recognise it again (the copy is the
        // keeper's: the recording itself is deleted after); whether it was kept. Default: the retry
        // queue.
        std::function<bool(const DictationRetryItem&, const std::filesystem::path& wav)> keepFailedRecording;
        std::chrono::milliseconds previewShutdownLimit{5000};
    };

    DictationService(std::unique_ptr<DictationRecorderPort> recorder, Environment environment);
    ~DictationService();
    DictationService(const DictationService&) = delete;
    DictationService& operator=(const DictationService&) = delete;

    State state = State::idle;
    std::function<void(State)> onStateChanged;
    std::function<void(const std::string&, const std::optional<DictationPostProcess::Result>&)> onTranscript;
    std::function<void(const DictationError&)> onError;
    std::function<void(const RecognitionRoutingDecision::Ending&)> onEnding;
    std::function<void(bool)> onAwaitingServerChanged;
    std::shared_ptr<Transcriber::Cancellation> awaitingServerFor;
    std::function<void(const std::string&)> onPostProcessWarning;
    DictationMode mode = DictationMode::fast;
    RecordingStopArbitrator stopArbitrator;
    std::optional<RecordingStopReason> lastStopReason;
    std::shared_ptr<Transcriber::Cancellation> processingCancellation;
    std::shared_ptr<DictationRun::StepBox> processingSteps;
    bool previewExists = false;
    std::function<void(const ControlOutcome&)> onRefused;
    std::function<void()> onOverlayFrameChanged, onPanelCancel, onPanelStop;
    // Each batch of microphone levels while the display records (main thread).
    std::function<void(const std::vector<float>& levels)> onLevels;
    std::optional<std::string> waitNoteAfterTranscript;
    std::optional<std::filesystem::path> recordingForTranscript;
    std::optional<double> spokenSecondsForTranscript;
    // The read of the text before the caret begun as the recording started; handed to its run.
    std::shared_ptr<ScreenContext::Pending> screenContext;
    bool handsFree = true;
    // Begins that read on the desktop the owner knows; none when the settings or the application
    // in front say not to read it. Set once at start-up; unset, no context is read.
    std::function<std::shared_ptr<ScreenContext::Pending>(const Config&)> beginScreenContext;

    ControlOutcome toggle(DictationMode mode, bool handsFree);
    ControlOutcome start(DictationMode mode, bool handsFree);
    ControlOutcome stopAndTranscribe(RecordingStopReason reason);
    ControlOutcome cancel();
    void becameHandsFree();
    void retarget(DictationMode to);
    void reconcileActiveRecording(const Config& from, const Config& to);
    void prewarmRecorder();
    void cancelRecorderPrewarm();
    void transcribeFile(const std::filesystem::path& path, DictationMode mode);
    // Hands a WAV file to a run: a recording of ours (removed afterwards unless kept) or a file of
    // the user's (never removed).
    void transcribe(const std::filesystem::path& wav, RecordingStopReason stopReason, bool removingSource,
                    std::optional<PreviewShutdown> previewShutdown, std::optional<double> spokenSeconds);

    // The listening display, created on first use.
    DictationPreviewPort& preview();
    DictationRecorderPort& recorder() { return *recorder_; }
    // The step of the run in progress; none while nothing is processed.
    std::optional<std::string> processingStep() const;

    // The key that ends a hands-free recording, as the display shows it; none when held.
    std::optional<std::string> panelStopKey(const Config& config) const;
    // The word dictionary's language for a spoken-language setting: its first subtag, lower-cased.
    static std::string dictionaryLanguage(const std::string& spokenLanguage);

private:
    struct Delivery;
    void setState(State next);
    void startPreview(const Config& config);
    DictationPreviewPort::Look look(const Config& config) const;
    std::string vocabulary(const Config& config) const;
    bool serverUsable(const Config& config) const;
    void warmUpFor(const Config& config);
    void installAutoStopHandlers();
    void deliver(Delivery delivery, const std::shared_ptr<Transcriber::Cancellation>& token);

    std::unique_ptr<DictationRecorderPort> recorder_;
    Environment env_;
    std::unique_ptr<DictationPreviewPort> preview_;
    std::unique_ptr<SerialQueue> workQueue_;
    std::shared_ptr<DictationService*> self_;
};

std::string_view rawValue(DictationService::State state);  // "idle", "recording", "transcribing"

}  // namespace varnoli
