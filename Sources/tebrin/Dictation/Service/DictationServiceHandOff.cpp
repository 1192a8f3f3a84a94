// The hand-off of a finished recording to a dictation run on the work queue, and the delivery of
// what the run gave back on the main thread.
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Service/DictationService.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/DictationFiles.h"

#include <cmath>

namespace varnoli {
namespace {

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

using KeepFailed = std::function<bool(const DictationRetryItem&, const std::filesystem::path&)>;

// whisper's failure must not cost the user the words: the recording is kept to be recognised again
// once the model is mended, and the ending says where to mend it and where the recording waits.
// None when nothing was kept (a cancellation, another recogniser, a keep that failed).
std::optional<RecognitionRoutingDecision::Ending> keepForRecognition(const DictationRunRequest& request,
                                                                     const DictationRun::Error& error,
                                                                     std::optional<double> spokenSeconds,
                                                                     const KeepFailed& keep) {
    using Kind = Transcriber::TranscriberError::Kind;
    const auto* whisper = std::get_if<Transcriber::TranscriberError>(&error);
    if (!whisper || whisper->kind == Kind::cancelled || !keep) return std::nullopt;
    std::vector<ServerStep> rest;
    if (request.plan.shouldFormat) rest.push_back({ServerStep::Kind::localFormat});
    if (request.plan.shouldTranslate) rest.push_back({ServerStep::Kind::localTranslate});
    const std::string code = DictationService::dictionaryLanguage(request.config.spokenLanguage);
    const DictationRetryItem item = DictationRetryQueue::recognitionFailure(
        DictionaryStore::isConcreteRecognitionLanguage(code) ? code : "",
        int64_t(std::llround(spokenSeconds.value_or(0) * 1000)), whisper->what(), std::move(rest));
    if (!keep(item, request.wav)) return std::nullopt;
    appLog().log(LogLevel::info, "dictation: whisper failed — the recording is kept as " + item.id + " to recognise again");
    const std::string model = std::filesystem::path(Paths::expand(request.config.whisperModel)).filename().string();
    switch (whisper->kind) {
    case Kind::modelMissing:
        return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.whisperModelMissing.kept"));
    case Kind::exited:
    case Kind::noOutput:
        return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.whisperError.kept", {model}));
    // Killed, or out of memory: nothing is known to be wrong with the model, so none is named; a
    // whisper-cli stopped by a signal says which.
    case Kind::helperEnded:
        return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.whisperStopped.kept"));
    case Kind::stopped:
        return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.whisperStoppedBy.kept", {whisper->detail}));
    // A model refused before it was loaded, or that stopped the loader: the reason names it.
    case Kind::modelRefused:
        return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.whisperModelRefused.kept", {whisper->detail}));
    default: return RecognitionRoutingDecision::Ending::failed(L10n::localized("dictation.flash.whisperError.recordingKept"));
    }
}

}  // namespace

// What the work queue hands back to the main thread for one run.
struct DictationService::Delivery {
    std::optional<std::filesystem::path> keptRecording;
    std::optional<std::string> text;
    std::optional<DictationError> error;
    std::vector<std::string> warnings;
    std::optional<DictationPostProcess::Result> result;
    std::optional<RecognitionRoutingDecision::Ending> ending;
    std::optional<double> spokenSeconds;
};

void DictationService::transcribeFile(const std::filesystem::path& path, DictationMode fileMode) {
    if (state != State::idle) {
        if (onError) onError({DictationError::Kind::alreadyBusy, {}});
        return;
    }
    mode = fileMode;
    transcribe(path, RecordingStopReason::manual, false, std::nullopt, std::nullopt);
}

void DictationService::transcribe(const std::filesystem::path& wav, RecordingStopReason stopReason, bool removingSource,
                                  std::optional<PreviewShutdown> previewShutdown,
                                  std::optional<double> spokenSeconds) {
    DictationRunRequest request;
    request.config = env_.reloadSettings();
    request.wav = wav;
    request.stopReason = stopReason;
    const std::string code = dictionaryLanguage(request.config.spokenLanguage);
    if (DictionaryStore::isConcreteRecognitionLanguage(code)) {
        request.dictionary = env_.loadDictionary(code);
        for (const std::string& hint : request.dictionary.hints()) request.vocab += (request.vocab.empty() ? "" : "、") + hint;
    }
    request.plan = TranscriptPostProcessPlan::plan(mode, TranscriptCompletion::of(stopReason));
    request.serverUsable = serverUsable(request.config);
    auto token = std::make_shared<Transcriber::Cancellation>();
    processingCancellation = token;
    auto steps = std::make_shared<DictationRun::StepBox>();
    processingSteps = steps;
    request.cancellation = token;
    const bool keepAudio = removingSource && request.config.saveDictationAudio && request.config.showBetaSettingsPanes;
    // The text before the caret belongs to the recording that began with it, never to a file.
    if (removingSource) request.screenContext = screenContext;
    screenContext.reset();

    // Progress reaches the main thread only while this run is still the current one.
    std::weak_ptr<DictationService*> weak = self_;
    MainQueue* queue = env_.mainQueue;
    auto whileCurrent = [weak, queue, token](std::function<void(DictationService&)> work) {
        queue->post([weak, token, work = std::move(work)] {
            auto self = weak.lock();
            if (self && *self && (**self).processingCancellation == token) work(**self);
        });
    };
    request.onStage = [whileCurrent](DictationPostProcess::Stage stage) {
        whileCurrent([stage](DictationService& service) {
            if (!service.previewExists) return;
            if (stage == DictationPostProcess::Stage::translating) service.preview().showTranslating();
            else service.preview().showFormatting();
        });
    };
    request.onAwaitingServer = [whileCurrent, token](bool waiting) {
        whileCurrent([waiting, token](DictationService& service) {
            service.awaitingServerFor = waiting ? token : nullptr;
            if (service.onAwaitingServerChanged) service.onAwaitingServerChanged(waiting);
        });
    };
    request.onStep = [steps](DictationRun::Step step) { steps->set(step); };

    workQueue_->async([request = std::move(request), previewShutdown, removingSource, keepAudio, spokenSeconds, steps,
                       run = env_.run, folder = env_.configFolder(), limit = env_.previewShutdownLimit, weak,
                       queue, keepFailed = env_.keepFailedRecording]() mutable {
        // A live recogniser that never shuts down must not hold up every later dictation.
        if (previewShutdown && !previewShutdown->wait(limit))
            appLog().log(LogLevel::warn, "dictation: the live recogniser did not shut down within " +
                                             std::to_string(limit.count()) + " ms — transcribing without waiting");
        request.systemPrompt = DictationFiles::readPrompt(folder / "prompt.txt");
        request.translatePrompt = DictationFiles::readPrompt(folder / "translate-prompt.txt");
        DictationRun::Outcome outcome =
            run ? run(request)
                : DictationRun::Outcome::ending(RecognitionRoutingDecision::Ending::failed(""),
                                                std::runtime_error("no recogniser is available in this build"));
        steps->set(DictationRun::Step::finishing);
        const auto token = request.cancellation;
        if (token->isCancelled())
            appLog().log(LogLevel::info, "dictation: work finished after the cancel — result dropped (cancelled)");

        Delivery delivery;
        delivery.spokenSeconds = spokenSeconds;
        if (const auto* transcript = outcome.transcript()) {
            DictationPostProcess::Result result = transcript->processed;
            result.recognizedText = transcript->replaced;
            delivery.text = result.text;
            if (result.warning) delivery.warnings.push_back("unformatted: " + *result.warning);
            if (result.translationFailure) delivery.warnings.push_back("untranslated: " + result.translationFailure->logged);
            delivery.result = std::move(result);
        } else if (const auto* ended = outcome.ended()) {
            if (ended->error)
                delivery.error = DictationError{DictationError::Kind::transcriptionFailed, DictationRun::describe(*ended->error)};
            else if (ended->ending.kind == RecognitionRoutingDecision::Ending::Kind::nothingTranscribed)
                delivery.text = "";
            delivery.ending = ended->ending;
            if (removingSource && ended->error)
                if (auto kept = keepForRecognition(request, *ended->error, spokenSeconds, keepFailed)) delivery.ending = kept;
        }
        if (keepAudio && !delivery.error && delivery.text && !isBlank(*delivery.text)) delivery.keptRecording = request.wav;
        // A recording that is not kept is gone before the service reports the dictation ended.
        if (removingSource && !delivery.keptRecording) removeQuietly(request.wav);
        queue->post([weak, token, delivery = std::move(delivery)]() mutable {
            auto self = weak.lock();
            if (!self || !*self) {
                if (delivery.keptRecording) removeQuietly(*delivery.keptRecording);
                return;
            }
            (**self).deliver(std::move(delivery), token);
        });
    });
    // The menus, the listening display and the keys follow the new state once the work is on its
    // way: they take the main thread for a while, and the recognition does not wait for them.
    setState(State::transcribing);
}

void DictationService::deliver(Delivery delivery, const std::shared_ptr<Transcriber::Cancellation>& token) {
    if (processingCancellation != token) {
        if (delivery.keptRecording) removeQuietly(*delivery.keptRecording);
        return;
    }
    processingCancellation.reset();
    processingSteps.reset();
    awaitingServerFor.reset();
    const std::optional<std::string> note = std::exchange(waitNoteAfterTranscript, std::nullopt);
    if (previewExists) {
        if (delivery.error || !delivery.text) preview().hide();
        else if (note && !isBlank(*delivery.text)) preview().hold(note);
        else preview().finish();
    }
    setState(State::idle);
    for (const std::string& line : delivery.warnings)
        if (onPostProcessWarning) onPostProcessWarning(line);
    if (delivery.error) {
        if (onError) onError(*delivery.error);
    } else if (delivery.text) {
        recordingForTranscript = delivery.keptRecording;
        spokenSecondsForTranscript = delivery.spokenSeconds;
        if (onTranscript) onTranscript(*delivery.text, delivery.result);
        delivery.keptRecording = std::exchange(recordingForTranscript, std::nullopt);
        spokenSecondsForTranscript.reset();
    }
    if (delivery.ending && onEnding) onEnding(*delivery.ending);
    if (delivery.keptRecording) removeQuietly(*delivery.keptRecording);
}

}  // namespace varnoli
