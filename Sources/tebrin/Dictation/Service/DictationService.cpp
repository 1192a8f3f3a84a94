/*
 * Moves one dictation at a time through idle, recording and transcribing. start() checks the
 * microphone grant, reads the settings afresh, opens the recorder and then the display;
 * stopAndTranscribe() closes both and passes the WAV on to transcribe(), while cancel() abandons
 * either busy state. The display and the warm-ups read mode and handsFree, so these members are
 * set before anything that draws or warms up. Callbacks given to the recorder, the display and the
 * microphone request hold self_ weakly and check it twice, because they can fire while the service
 * is going away.
 */
#include "tebrin/Dictation/Service/DictationService.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"

#include <algorithm>
#include <cctype>

namespace varnoli {
namespace {

using Kind = ControlOutcome::Kind;

void log(LogLevel level, const std::string& line) { appLog().log(level, line); }

// A preview that shows nothing: the running program without a listening display.
class NoPreview final : public DictationPreviewPort {
public:
    void start(const Config&, const std::string&, bool, const Look&) override {}
    void switchToLive(const Config&, const std::string&, const Look&) override {}
    void retarget(const Look&) override {}
    void readyToSpeak() override {}
    // An empty shutdown still travels to transcribe() like one from a real display, so the stop
    // path needs no special case.
    PreviewShutdown stopRecording() override { return PreviewShutdown{}; }
    void hide() override {}
    void finish() override {}
    void hold(const std::optional<std::string>&) override {}
    void showFormatting() override {}
    void showTranslating() override {}
    // Always false, so reconcileActiveRecording() never hides and restarts this display.
    bool isRunning() const override { return false; }
};

}  // namespace

std::string_view rawValue(DictationService::State state) {
    switch (state) {
    case DictationService::State::idle: return "idle";
    case DictationService::State::recording: return "recording";
    case DictationService::State::transcribing: return "transcribing";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets the
    // compiler warn when a state is added.
    return "idle";
}

std::string DictationService::DictationError::description() const {
    switch (kind) {
    case Kind::recorderFailed:
    case Kind::transcriptionFailed: return text;
    case Kind::microphoneDenied: return "microphone access denied";
    case Kind::alreadyBusy: return "a dictation is already in progress";
    }
    return text;
}

// self_ is a shared box holding the this pointer. Closures keep a weak reference to the box, never
// a bare this, and the destructor empties it.
DictationService::DictationService(std::unique_ptr<DictationRecorderPort> recorder, Environment environment)
    : recorder_(std::move(recorder)),
      env_(std::move(environment)),
      workQueue_(std::make_unique<SerialQueue>("com.varnoli.dictation.work")),
      self_(std::make_shared<DictationService*>(this)) {
    // From here on these functions can be called without a test. The warm-ups and serverSignedIn
    // get no default, so each call to them tests for an empty function first.
    if (!env_.reloadSettings) env_.reloadSettings = [] { return Config::reload(); };
    if (!env_.microphoneAuthorization) env_.microphoneAuthorization = [] { return MicrophoneAuthorization::authorized; };
    if (!env_.requestMicrophoneAccess)
        env_.requestMicrophoneAccess = [](std::function<void(bool)> answer) { answer(true); };
    if (!env_.makePreview) env_.makePreview = [] { return std::make_unique<NoPreview>(); };
    if (!env_.loadDictionary) env_.loadDictionary = [](const std::string& code) { return DictionaryStore::load(code); };
    if (!env_.configFolder) env_.configFolder = [] { return Paths::dictationDir(); };
    if (!env_.keepFailedRecording)
        env_.keepFailedRecording = [](const DictationRetryItem& item, const std::filesystem::path& wav) {
            return DictationRetryQueue::shared().enqueue(item, wav);
        };
    installAutoStopHandlers();
}

// The box is emptied first because self_ itself lives until after this body: a closure running
// meanwhile can still lock it, and then stops at the null pointer inside. Cancelling comes before
// the queue is reset, so the run being waited for has been told to end.
DictationService::~DictationService() {
    *self_ = nullptr;
    recorder_->setAutoStopHandler(nullptr);
    recorder_->setReadyToSpeakHandler(nullptr);
    if (processingCancellation) processingCancellation->cancel();
    workQueue_.reset();  // the run in progress ends first; its delivery finds the service gone
}

// The member changes before the callback runs, so an owner that reads state inside onStateChanged
// sees the new value. Setting the same state again notifies nobody.
void DictationService::setState(State next) {
    if (state == next) return;
    state = next;
    if (onStateChanged) onStateChanged(next);
}

DictationPreviewPort& DictationService::preview() {
    if (!preview_) {
        preview_ = env_.makePreview();
        std::weak_ptr<DictationService*> weak = self_;
        // Takes a pointer to the member, not a copy of the function, so the callback is looked up
        // at the moment it fires. An owner may therefore set or replace onPanelStop after the
        // display has been created.
        auto relay = [weak](std::function<void()> DictationService::*callback) {
            return [weak, callback] {
                auto self = weak.lock();
                if (self && *self && (**self).*callback) ((**self).*callback)();
            };
        };
        preview_->onFrameSaved = relay(&DictationService::onOverlayFrameChanged);
        preview_->onCancelPressed = relay(&DictationService::onPanelCancel);
        preview_->onStopPressed = relay(&DictationService::onPanelStop);
        preview_->onLevels = [weak](const std::vector<float>& levels) {
            auto self = weak.lock();
            if (self && *self && (**self).onLevels) (**self).onLevels(levels);
        };
    }
    return *preview_;
}

std::optional<std::string> DictationService::processingStep() const {
    if (!processingSteps) return std::nullopt;
    return std::string(DictationRun::rawValue(processingSteps->current()));
}

// One key serves both ends of a recording. While recording, the requested mode and heldFree are
// ignored: the recording stops and keeps the mode it has.
ControlOutcome DictationService::toggle(DictationMode requested, bool heldFree) {
    switch (state) {
    case State::idle: return start(requested, heldFree);
    case State::recording: return stopAndTranscribe(RecordingStopReason::manual);
    case State::transcribing: {
        log(LogLevel::warn, "hotkey ignored: still processing the previous recording");
        // Names the mode of the run being processed, not the one asked for. The refusal goes both
        // to the caller and to onRefused.
        const ControlOutcome refused = ControlOutcome::with(Kind::busyProcessing, mode);
        if (onRefused) onRefused(refused);
        return refused;
    }
    }
    return ControlOutcome::of(Kind::notRecording);
}

ControlOutcome DictationService::start(DictationMode requested, bool heldFree) {
    if (state != State::idle) {
        if (onError) onError({DictationError::Kind::alreadyBusy, {}});
        return ControlOutcome::with(state == State::recording ? Kind::alreadyRecording : Kind::busyProcessing, mode);
    }
    const MicrophoneAuthorization access = env_.microphoneAuthorization();
    if (access == MicrophoneAuthorization::denied) {
        // Asking again would only be refused again: the user has to grant it first.
        if (onError) onError({DictationError::Kind::microphoneDenied, {}});
        return ControlOutcome::of(Kind::microphoneDenied);
    }
    if (access == MicrophoneAuthorization::notDetermined) {
        std::weak_ptr<DictationService*> weak = self_;
        MainQueue* queue = env_.mainQueue;
        // The answer may come on any thread, so it touches only its captured values and posts to
        // the main queue. A grant enters start() again from the top, which repeats every check: if
        // another recording began while the question was open, the second call reports
        // alreadyBusy.
        env_.requestMicrophoneAccess([weak, queue, requested, heldFree](bool granted) {
            queue->post([weak, requested, heldFree, granted] {
                auto self = weak.lock();
                if (!self || !*self) return;
                DictationService& service = **self;
                if (granted) {
                    service.start(requested, heldFree);
                } else if (service.onError) {
                    service.onError({DictationError::Kind::microphoneDenied, {}});
                }
            });
        });
        return ControlOutcome::of(Kind::microphonePending);
    }

    const Config config = env_.reloadSettings();
    std::weak_ptr<DictationService*> weak = self_;
    MainQueue* queue = env_.mainQueue;
    // Installed before the recorder starts, so an early ready signal finds its handler.
    // previewExists is tested when the posted closure runs, since the display is opened only
    // further down; testing it also keeps preview() from creating one just for this signal.
    recorder_->setReadyToSpeakHandler([weak, queue] {
        queue->post([weak] {
            auto self = weak.lock();
            if (self && *self && (**self).previewExists) (**self).preview().readyToSpeak();
        });
    });
    // Only the exact value media_key selects the key press; every other text means no fallback.
    const auto fallback = config.muteOutputFallback == "media_key" ? OutputMute::Fallback::mediaKey : OutputMute::Fallback::off;
    // No member describing the dictation has changed yet, so a failure in either handler leaves
    // state idle and the previous mode in place.
    try {
        recorder_->start(static_cast<int>(config.maxRecordingSeconds), config.sounds, config.autoStopSilence,
                         config.autoStopSilenceSeconds, config.muteOutputWhileListening, fallback);
    } catch (const Recorder::RecorderError& error) {
        using Error = Recorder::RecorderError::Kind;
        const bool denied = error.kind == Error::microphoneDenied;
        if (onError) onError({denied ? DictationError::Kind::microphoneDenied : DictationError::Kind::recorderFailed, error.what()});
        ControlOutcome outcome = ControlOutcome::of(denied ? Kind::microphoneDenied : Kind::recorderFailed);
        // The outcome's kind stays recorderFailed; the cause is extra detail for these two errors
        // alone.
        if (error.kind == Error::noSoundServer) outcome.recorderCause = ControlOutcome::RecorderCause::noSoundServer;
        if (error.kind == Error::noInputDevice) outcome.recorderCause = ControlOutcome::RecorderCause::noMicrophone;
        return outcome;
    } catch (const std::exception& error) {
        if (onError) onError({DictationError::Kind::recorderFailed, error.what()});
        return ControlOutcome::of(Kind::recorderFailed);
    }

    // Clears what the previous recording left, then sets mode and handsFree before setState(),
    // because its callback and the display's look() read them. Moving startPreview() above these
    // lines would show the last recording's stop key and translation target.
    stopArbitrator.reset();
    lastStopReason.reset();
    mode = requested;
    handsFree = heldFree;
    setState(State::recording);
    startPreview(config);
    if (env_.preloadQuestionRecheck) env_.preloadQuestionRecheck(config, mode);
    if (env_.readWhisperModelAhead) env_.readWhisperModelAhead(config);
    warmUpFor(config);
    // Assigned even when nothing can be read, so that no context from an earlier recording reaches
    // this run.
    screenContext = beginScreenContext ? beginScreenContext(config) : nullptr;
    return ControlOutcome::with(Kind::started, requested);
}

// The translation pair and the formatter, for the mode of the recording.
void DictationService::warmUpFor(const Config& config) {
    // The language pair matters to translation only, while the formatter is prepared for every
    // mode. retarget() calls this again, so a recording switched to translate halfway still gets
    // its check.
    if (mode == DictationMode::translate && env_.checkTranslationPair) env_.checkTranslationPair(config);
    if (env_.prepareFormatter) env_.prepareFormatter(config, mode, serverUsable(config));
}

bool DictationService::serverUsable(const Config& config) const {
    return !config.varnoliServerDisabled && env_.serverSignedIn && env_.serverSignedIn();
}

ControlOutcome DictationService::stopAndTranscribe(RecordingStopReason reason) {
    // An automatic stop comes through the main queue and may run after the user's key has already
    // ended the recording. The arbitrator is therefore told the present state, and a refusal
    // returns before the display or recorder is touched.
    if (!stopArbitrator.accept(reason, state == State::recording)) return ControlOutcome::of(Kind::notRecording);
    const DictationMode stoppedMode = mode;
    lastStopReason = reason;
    if (reason != RecordingStopReason::manual)
        log(LogLevel::info, "recording stopped automatically: " + std::string(logLabel(reason)));
    // The display stops before the recorder, because a live display takes its snapshots from the
    // recording in progress. What it returns is carried along to the run.
    std::optional<PreviewShutdown> shutdown;
    if (previewExists) shutdown = preview().stopRecording();
    std::optional<FinishedRecording> recording = recorder_->stop(reason, true);
    // Without a finished recording there is nothing to transcribe, so the service returns to idle
    // without ever entering transcribing.
    if (!recording) {
        if (previewExists) preview().hide();
        setState(State::idle);
        stopArbitrator.reset();
        return ControlOutcome::of(Kind::noAudio);
    }
    transcribe(recording->url, recording->stopReason, true, std::move(shutdown), recording->durationSeconds);
    return ControlOutcome::with(Kind::stopped, stoppedMode);
}

ControlOutcome DictationService::cancel() {
    switch (state) {
    case State::idle: return ControlOutcome::of(Kind::nothingToCancel);
    case State::recording:
        recorder_->cancel(false);
        if (previewExists) preview().hide();
        setState(State::idle);
        stopArbitrator.reset();
        lastStopReason.reset();
        return ControlOutcome::of(Kind::cancelledRecording);
    case State::transcribing: break;
    }
    if (!processingCancellation) return ControlOutcome::of(Kind::nothingToCancel);
    log(LogLevel::info, "cancelling the transcription in progress");
    // The member is emptied before cancel() is called on the old token, so anything that call sets
    // off already finds the run no longer current and may not change state.
    std::exchange(processingCancellation, nullptr)->cancel();
    processingSteps.reset();
    // Remembers whether the owner was told of a wait for the server, so that the wait is ended
    // only if it was begun. Both callbacks come after the change to idle, which lets them see a
    // finished cancellation.
    const bool wasAwaiting = std::exchange(awaitingServerFor, nullptr) != nullptr;
    if (previewExists) preview().hide();
    setState(State::idle);
    if (wasAwaiting && onAwaitingServerChanged) onAwaitingServerChanged(false);
    if (onEnding) onEnding(RecognitionRoutingDecision::Ending::cancelled());
    return ControlOutcome::of(Kind::cancelledProcessing);
}

void DictationService::becameHandsFree() {
    if (state != State::recording || handsFree) return;
    // Set before look() is built, since panelStopKey() gives no key for a held recording. The
    // instant display stays as it is, but the latch is recorded for it too.
    handsFree = true;
    const Config config = env_.reloadSettings();
    if (config.listeningDisplay == ListeningDisplay::instant) return;
    log(LogLevel::info, "dictation: the held recording latched — showing the live preview");
    previewExists = true;
    preview().switchToLive(config, vocabulary(config), look(config));
}

void DictationService::retarget(DictationMode to) {
    if (state != State::recording || to == mode) return;
    log(LogLevel::info, "dictation: the recording now runs as " + std::string(rawValue(to)) + " (was " +
                            std::string(rawValue(mode)) + ")");
    // The mode has to change first: warmUpFor() and look() both read the member. Audio already
    // recorded is kept, and only the later processing differs.
    mode = to;
    const Config config = env_.reloadSettings();
    warmUpFor(config);
    if (previewExists) preview().retarget(look(config));
}

void DictationService::reconcileActiveRecording(const Config& from, const Config& to) {
    if (state != State::recording) return;
    // previewExists is tested before preview() so that comparing settings never creates a display.
    // Only a running recogniser is restarted for the new backend; the recorder goes on
    // undisturbed.
    if (resolveRecognitionBackend(to) != resolveRecognitionBackend(from) && previewExists &&
        preview().isRunning()) {
        preview().hide();
        startPreview(to);
    }
    // The recorder is told only of values that differ, so an unrelated change of settings does not
    // touch its silence detection or time limit.
    if (to.autoStopSilence != from.autoStopSilence || to.autoStopSilenceSeconds != from.autoStopSilenceSeconds)
        recorder_->applySilenceSettings(to.autoStopSilence, to.autoStopSilenceSeconds);
    if (to.maxRecordingSeconds != from.maxRecordingSeconds)
        recorder_->applyMaxSeconds(static_cast<int>(to.maxRecordingSeconds));
}

void DictationService::prewarmRecorder() {
    if (state != State::idle || recorder_->isRecording() || recorder_->prewarmRequested()) return;
    // Requires a grant already given, so warming up never opens the question to the user.
    if (env_.microphoneAuthorization() != MicrophoneAuthorization::authorized) return;
    recorder_->prewarm();
}

void DictationService::cancelRecorderPrewarm() {
    // Once a recording runs, the prewarm is left alone, and cancelling it here cannot disturb that
    // recording.
    if (recorder_->prewarmRequested() && !recorder_->isRecording()) recorder_->cancelPrewarm();
}

std::string DictationService::dictionaryLanguage(const std::string& spokenLanguage) {
    std::string code;
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be. As an example, " PT_br " becomes " pt-br ", is trimmed to
    // "pt-br", and gives "pt".
    for (char c : spokenLanguage) code += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    code.erase(code.begin(), std::find_if_not(code.begin(), code.end(), blank));
    code.erase(std::find_if_not(code.rbegin(), code.rend(), blank).base(), code.end());
    size_t from = 0;
    while (from <= code.size()) {
        // std::min turns "not found" into the end of the text, so a code without a dash is taken
        // whole. Empty subtags are skipped: for "-en" the first dash is at 0, the search resumes
        // at 1 and returns "en". Empty text falls through to the empty result.
        const size_t dash = std::min(code.find('-', from), code.size());
        if (dash > from) return code.substr(from, dash - from);
        from = dash + 1;
    }
    return "";
}

std::string DictationService::vocabulary(const Config& config) const {
    const std::string code = dictionaryLanguage(config.spokenLanguage);
    // A setting that names no concrete language has no dictionary to load, and the recogniser then
    // gets no hints.
    if (!DictionaryStore::isConcreteRecognitionLanguage(code)) return "";
    std::string joined;
    for (const std::string& hint : env_.loadDictionary(code).hints()) joined += (joined.empty() ? "" : "、") + hint;
    return joined;
}

std::optional<std::string> DictationService::panelStopKey(const Config& config) const {
    if (!handsFree) return std::nullopt;
    // Every mode except translate is ended by the same hands-free key. "none" shows no key at all,
    // and "fn" is passed through without stopKeyLabel().
    const std::string& trigger = mode == DictationMode::translate ? config.hotkeyTranslate : config.voiceKeyHandsfree;
    if (trigger == "none") return std::nullopt;
    if (trigger == "fn") return std::string("fn");
    return stopKeyLabel(trigger);
}

DictationPreviewPort::Look DictationService::look(const Config& config) const {
    DictationPreviewPort::Look look;
    if (mode == DictationMode::translate)
        look.translatingTo = Config::languageNameInInterface(Config::resolvedOutputLanguage(config));
    look.stopKey = panelStopKey(config);
    look.blursGuess = mode != DictationMode::fast;
    return look;
}

void DictationService::startPreview(const Config& config) {
    previewExists = true;
    const std::string vocab = vocabulary(config);
    // Instant is always mini. Realtime-hands-free is mini while the key is held and live once
    // latched, the change becameHandsFree() makes; the remaining setting is live from the start.
    const bool mini = config.listeningDisplay == ListeningDisplay::instant ||
                      (config.listeningDisplay == ListeningDisplay::realtimeHandsfree && !handsFree);
    preview().start(config, vocab, mini, look(config));
}

void DictationService::installAutoStopHandlers() {
    std::weak_ptr<DictationService*> weak = self_;
    MainQueue* queue = env_.mainQueue;
    // Set once for all recordings and removed in the destructor. The reason is captured by value
    // and the stop runs on the main queue, taking the same path as the user's key.
    recorder_->setAutoStopHandler([weak, queue](RecordingStopReason reason) {
        queue->post([weak, reason] {
            auto self = weak.lock();
            if (self && *self) (**self).stopAndTranscribe(reason);
        });
    });
}

}  // namespace varnoli
