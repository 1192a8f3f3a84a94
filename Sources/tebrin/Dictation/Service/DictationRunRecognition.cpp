/*
 * Does the part of a local run that comes before there is text: it may start an early second pass
 * and warm the formatter, then recognises with the platform's recogniser or with whisper. The
 * first two only prepare, and when their conditions are not met they return and recognition goes
 * on. One recogniser reports errors by value and the other by exception; recognitionFailure turns
 * both into an ending.
 */
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/VocabularyHint.h"
#include "tebrin/Dictation/Service/DictationRunSteps.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"

#include <chrono>

namespace varnoli::DictationRun::detail {
namespace {

constexpr double recheckDeadline = 2.5;

// Any other stop reason counts as not ended by the speaker. That rules out the early pass, and the
// platform's recogniser is told of it.
bool speakerEnded(RecordingStopReason reason) {
    return reason == RecordingStopReason::manual || reason == RecordingStopReason::silenceAfterSpeech;
}

std::variant<TranscriptResult, Outcome> recognizeWithPlatform(const Inputs& in) {
    const auto start = std::chrono::steady_clock::now();
    // A null recogniser is treated like an unavailable one: the run ends with a failure and does
    // not switch to whisper.
    if (!in.with.speech || !in.with.speech->isAvailable()) {
        AppleTranscriberError unsupported;
        unsupported.kind = AppleTranscriberError::Kind::unsupportedOS;
        return recognitionFailure(AppleFailure{unsupported}, "apple");
    }
    auto outcome = AppleTranscriber::run(in.with.speech, in.wav, in.config.spokenLanguage,
                                         VocabularyList::terms(in.vocab), in.cancellation, speakerEnded(in.stopReason));
    if (auto* failure = std::get_if<AppleFailure>(&outcome)) return recognitionFailure(*failure, "apple");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return TranscriptResult{std::get<std::string>(outcome), TranscriptCompletion::of(in.stopReason), elapsed};
}

std::variant<TranscriptResult, Outcome> recognizeWithWhisper(const Inputs& in, const std::string& backend) {
    // make is inside the try as well, so an error while setting up becomes an ending too. The
    // first handler keeps the error's kind, by which recognitionFailure tells a cancellation and a
    // missing model from the rest.
    try {
        Transcriber::Transcriber transcriber = Transcriber::make(in.config, in.vocab);
        transcriber.cancellation = in.cancellation;
        // The helper runs the bundled whisper.cpp: a whisper-cli of the user's own choice runs as it is.
        if (transcriber.readsPromptFile) transcriber.helper = in.with.whisperHelper;
        return transcriber.transcribeResult(in.wav, in.stopReason);
    } catch (const Transcriber::TranscriberError& error) {
        return recognitionFailure(error, backend);
    } catch (const std::exception& error) {
        return recognitionFailure(std::runtime_error(varnoli::describe(error)), backend);
    }
}

}  // namespace

bool Inputs::cancelled() const { return cancellation && cancellation->isCancelled(); }

std::shared_ptr<QuestionRecheckPass> startEarlyRecheck(const Inputs& in, const std::string& backend) {
    QuestionRechecker& recheck = *in.with.recheck;
    const auto languageCode = in.with.currentLanguageCode ? in.with.currentLanguageCode() : std::nullopt;
    // One failed condition is enough to leave the pass out: a Japanese recording ended by hand,
    // with the recheck switched on, still gets none when it is to be translated.
    if (!in.config.questionRecheckWhisper || backend != "apple" ||
        !recheck.isJapanese(in.config.spokenLanguage, languageCode) || !speakerEnded(in.stopReason) ||
        in.plan.shouldTranslate || in.voiceEditPending())
        return nullptr;
    // A missing model or whisper-cli means no early pass, not an error.
    auto model = recheck.modelPath(in.config);
    if (!model) return nullptr;
    auto cli = DictationFiles::resolveWhisperCLI(in.config);
    if (!cli) return nullptr;
    return recheck.startEarly(in.wav, *cli, *model, in.config, recheckDeadline);
}

void warmFormatter(const Inputs& in) {
    if (!in.plan.shouldFormat || resolveBackend(in.config.formatBackend) != "apple" ||
        in.voiceEditPending() || in.routing.formatsOnServer)
        return;
    Formatter& formatter = *in.with.formatter;
    if (auto note = formatter.rewarm(formatter.firstRequestPrompt(in.systemPrompt, in.config)))
        appLog().log(LogLevel::info, "apple: formatting session prewarmed again (" + *note + ")");
}

std::variant<TranscriptResult, Outcome> recognize(const Inputs& in, const std::string& backend) {
    return backend == "apple" ? recognizeWithPlatform(in) : recognizeWithWhisper(in, backend);
}

Outcome recognitionFailure(const Error& error, const std::string& backend) {
    const auto* whisperError = std::get_if<Transcriber::TranscriberError>(&error);
    const auto* platformFailure = std::get_if<AppleFailure>(&error);
    // Both recognisers report a cancellation as an error, so it is sorted out first; otherwise it
    // would be logged and shown as a failed transcription.
    if ((whisperError && whisperError->kind == Transcriber::TranscriberError::Kind::cancelled) ||
        (platformFailure && isCancellation(*platformFailure))) {
        appLog().log(LogLevel::info, "processing cancelled");
        return Outcome::ending(RecognitionRoutingDecision::Ending::cancelled());
    }
    appLog().log(LogLevel::error, "transcription failed: " + describe(error));
    // The missing model is tested before the backend. From whisper, modelMissing gives
    // whisperModelMissing and a wrapped runtime_error gives whisperError; a platform failure gives
    // recognitionError.
    const char* key = whisperError && whisperError->kind == Transcriber::TranscriberError::Kind::modelMissing
                          ? "dictation.flash.whisperModelMissing"
                      : backend == "apple" ? "dictation.flash.recognitionError"
                                           : "dictation.flash.whisperError";
    return Outcome::ending(RecognitionRoutingDecision::Ending::failed(L10n::localized(key)), error);
}

}  // namespace varnoli::DictationRun::detail
