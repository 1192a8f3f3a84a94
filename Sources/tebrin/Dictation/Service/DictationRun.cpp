/*
 * Turns one recording into the text to deliver, or into an ending that says why there is none. run
 * asks the server neighbour for a routing plan: a recording to be recognised there goes through
 * runFromAudio and lastLayer, any other through runHere. The local path recognises first and hands
 * the result to afterRecognition, which keeps a fixed order of recheck, text rules, formatting,
 * translation and last layer, each working on the text the one before it left. A cancellation
 * noticed between these steps returns an ending instead of text.
 */
#include "tebrin/Dictation/Service/DictationRun.h"

#include "Platform/SpeechRecognizer.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"
#include "tebrin/Dictation/Common/VoiceEditHint.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Insertion/ScreenContext.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Rules/ReplacerCache.h"
#include "tebrin/Dictation/Rules/TranscriptRules.h"
#include "tebrin/Dictation/Service/DictationRunSteps.h"
#include "tebrin/Dictation/Translation/Translator.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Locale.h"
#include "tebrin/Foundations/Logger.h"

namespace varnoli::DictationRun {
namespace {
using detail::Inputs;
using Ending = RecognitionRoutingDecision::Ending;
// Handed to the recheck that begins after recognition. DictationRunRecognition.cpp has a constant
// of the same name and value for the early pass, which a change here does not reach.
constexpr double recheckDeadline = 2.5;

Outcome cancelledNoting(const char* line) {
    appLog().log(LogLevel::info, line);
    return Outcome::ending(Ending::cancelled());
}

void debugText(const char* label, const std::string& text) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, label + quotedText(text));
}

// The text before the caret, when its read has finished by now.
std::optional<std::string> screenContextText(const std::shared_ptr<ScreenContext::Pending>& pending) {
    if (!pending) return std::nullopt;
    if (pending->done()) return pending->text();
    appLog().log(LogLevel::info, "screen context: not used (the read had not finished)");
    return std::nullopt;
}

// Dictionary replacement, then, with spoken punctuation on, the punctuation names and circled list
// numbers.
std::string applyTextRules(const Inputs& in, const std::string& recognized) {
    std::string text = in.replacer.apply(recognized);
    if (!in.config.spokenPunctuation) return text;
    TranscriptRules& rules = *in.with.rules;
    text = rules.spokenPunctuation(text);
    // The screen context is passed as a function, so whether its read has finished is judged when
    // the rule asks for it, not when the rule is called.
    auto mend = rules.circledNumbers(text, [&] { return screenContextText(in.screenContext); });
    if (mend.count > 0) {
        appLog().log(LogLevel::info, "circled numbers: " + std::to_string(mend.count) + " written as ① (beside one in the " +
                                         mend.where.value_or("?") + ")");
        text = mend.text;
    }
    return text;
}

// Takes over the whole of post-processing as soon as one step belongs to the server. Each wanted
// step is listed with its place, formatting before translation, so the order matches
// postProcessHere.
std::variant<DictationPostProcess::Result, Outcome> postProcessOnServer(const Inputs& in, const std::string& text) {
    auto job = in.with.server->makeJob(in.config, in.routing, in.systemPrompt);
    // Without a job the run ends as failed; it does not fall back to postProcessHere.
    if (!job) return Outcome::ending(Ending::failed(L10n::localized("dictation.flash.recognitionError")));
    std::vector<ServerStep> steps;
    if (in.plan.shouldFormat) ServerRouting::add(steps, in.routing.formatsOnServer, true);
    if (in.plan.shouldTranslate) ServerRouting::add(steps, in.routing.translatesOnServer, false);
    auto outcome = in.with.server->runSteps(steps, text, {}, *job, in.environment);
    if (auto* ending = std::get_if<Ending>(&outcome)) return Outcome::ending(*ending);
    auto& finished = std::get<ServerStepsFinished>(outcome);
    return DictationPostProcess::Result{finished.text, finished.notes.warning, finished.notes.flash,
                                        finished.notes.translationFailure, std::nullopt};
}

// The translator gets the formatted text when both steps are wanted. With neither wanted the text
// comes back unchanged, together with the plan's warning if it has one.
std::variant<DictationPostProcess::Result, Outcome> postProcessHere(const Inputs& in, const std::string& text) {
    DictationPostProcess::Result result{text, {}, {}, {}, {}};
    if (const auto& warning = in.plan.warning) {
        appLog().log(LogLevel::warn, "post-processing skipped: " + warning->logged);
        // Just one of the two fields is set: translationFailure keeps the whole reason, while
        // warning keeps only its log text.
        if (in.plan.routesThroughTranslationWarning)
            result.translationFailure = warning;
        else
            result.warning = warning->logged;
        result.flash = in.plan.flash;
    }
    if (in.plan.shouldFormat) {
        in.report(Step::formatting);
        if (in.onStage) in.onStage(DictationPostProcess::Stage::formatting);
        auto formatted = in.with.formatter->formatOrFallback(result.text, in.config, in.systemPrompt,
                                                             in.plan.shouldTranslate, in.cancellation);
        result.text = formatted.text;
        // The formatter's warning and flash replace the plan's even when they are empty, so a
        // flash from the plan outlives this step only when no formatting is wanted.
        result.warning = formatted.warning;
        result.flash = formatted.flash;
        result.quietWarning = formatted.quietWarning;
        debugText("formatted=", result.text);
        // Checked after the call, so formatted text that arrives in a cancelled run is dropped and
        // translation does not start.
        if (in.cancelled()) return cancelledNoting("processing cancelled during formatting; nothing inserted");
    }
    if (in.plan.shouldTranslate) {
        in.report(Step::translating);
        if (in.onStage) in.onStage(DictationPostProcess::Stage::translating);
        auto translated = in.with.translator->translateOrFallback(result.text, in.config, in.cancellation);
        result.text = translated.text;
        // Assigned without a condition, so a translation that reports no failure also clears one
        // taken over from the plan.
        result.translationFailure = translated.failure;
        // A flash gives way only to another flash: with one from formatting and none from the
        // translator, the formatting message stays; with both, the translator's wins.
        if (translated.flash) result.flash = translated.flash;
        debugText("translated=", result.text);
        if (in.cancelled()) return cancelledNoting("processing cancelled during translation; nothing inserted");
    }
    return result;
}

// Everything after recognition: the emptiness and cancellation checks, the question recheck, the
// text rules and post-processing.
Outcome afterRecognition(const Inputs& in, const std::string& backend, TranscriptResult recognized,
                         const std::shared_ptr<QuestionRecheckPass>& early) {
    // Emptiness is tested before cancellation, so a cancelled run that recognised nothing ends as
    // nothingTranscribed, not as cancelled.
    if (trimmed(recognized.text).empty()) return Outcome::ending(Ending::nothingTranscribed());
    if (in.cancelled()) return cancelledNoting("processing cancelled after transcription; nothing inserted");
    QuestionRechecker& recheck = *in.with.recheck;
    // With no pending recheck the step is not reported. Otherwise only the text is replaced; the
    // completion from the first recognition stays.
    if (auto pending = recheck.begin(recognized, in.wav, in.config, backend, in.plan.shouldTranslate, early,
                                     recheckDeadline)) {
        in.report(Step::recheck);
        recognized.text = pending->finish(recognized.text, in.cancellation, recheck.secondListenerEnabled()).text;
        if (in.cancelled())
            return cancelledNoting("processing cancelled during the question recheck; nothing inserted");
    }
    // Called after the recheck and before the text rules, so the handler gets the recognised text
    // as the transcript keeps it, without replacements.
    if (in.onRecognized) in.onRecognized(recognized);
    TranscriptBodyLog::debug("raw", recognized.text, recognized.completion);
    std::string replaced = applyTextRules(in, recognized.text);
    TranscriptBodyLog::debug("replaced", replaced, recognized.completion);
    auto processed = in.routing.formatsOnServer || in.routing.translatesOnServer ? postProcessOnServer(in, replaced)
                                                                                 : postProcessHere(in, replaced);
    if (auto* ending = std::get_if<Outcome>(&processed)) return *ending;
    Transcript transcript{recognized, replaced, std::get<DictationPostProcess::Result>(processed)};
    return lastLayer(Outcome::transcript(std::move(transcript)), in.plan, in.config, in.systemPrompt, *in.with.rules);
}

// The early recheck and the warm-up come before recognize, which blocks, so that they can use the
// time it takes.
Outcome runHere(const Inputs& in) {
    const std::string backend = resolveRecognitionBackend(in.config, in.with.speech && in.with.speech->isAvailable());
    auto early = detail::startEarlyRecheck(in, backend);
    detail::warmFormatter(in);
    auto recognized = detail::recognize(in, backend);
    Outcome outcome = std::holds_alternative<Outcome>(recognized)
                          ? std::get<Outcome>(recognized)
                          : afterRecognition(in, backend, std::get<TranscriptResult>(recognized), early);
    // Reached whether recognition succeeded or returned an ending, so an early pass is let go even
    // when afterRecognition did not run. In a cancelled run it is cancelled before it is
    // abandoned.
    if (early) {
        if (in.cancelled()) early->cancel();
        early->abandon(false);
    }
    return outcome;
}

}  // namespace

const Neighbours& standardNeighbours() {
    // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe.
    // The returned reference stays valid afterwards, so run can take it as its default argument.
    static const Neighbours standard = [] {
        std::shared_ptr<SpeechRecognizer> speech = makeSystemSpeechRecognizer();
        std::function<std::optional<std::string>()> currentLanguageCode = []() -> std::optional<std::string> {
            std::string code = languageCode(systemLocale());
            return code.empty() ? std::nullopt : std::optional(code);
        };
        std::function<std::optional<std::string>()> voiceEditHint = [] { return VoiceEdit::storedHint(); };
        auto recheck = std::make_shared<QuestionRecheckRunner>(
            QuestionRecheckRun::Engines{&ResidentWhisper::shared(), speech}, currentLanguageCode, voiceEditHint);
        // The last field, whisperHelper, is not listed and stays empty, so whisper recognition
        // gets no helper from these neighbours.
        return Neighbours{speech,
                          std::make_shared<ServerDictationRun>(),
                          std::move(recheck),
                          std::make_shared<StandardTranscriptRules>(),
                          std::make_shared<ModelFormatter>(),
                          std::make_shared<SystemTranslator>(),
                          currentLanguageCode,
                          voiceEditHint,
                          std::make_shared<ReplacerCache>()};
    }();
    return standard;
}

Outcome run(const std::filesystem::path& wav, const Config& config, const Replacer& replacer, const std::string& vocab,
            RecordingStopReason stopReason, const TranscriptPostProcessPlan& plan, const std::string& systemPrompt,
            const std::string& translatePrompt, const std::shared_ptr<Transcriber::Cancellation>& cancellation,
            bool serverUsable, const std::shared_ptr<ScreenContext::Pending>& screenContext,
            const RecognizedHandler& onRecognized, const StageHandler& onStage,
            const AwaitingServerHandler& onAwaitingServer, const StepHandler& onStep, const Neighbours& with) {
    auto report = [onStep](Step step) {
        if (onStep) onStep(step);
    };
    report(Step::recognition);
    const ServerRoutingPlan routing = with.server->plan(config, serverUsable, plan);
    if (routing.unsupportedLanguage)
        appLog().log(LogLevel::info, "varnoli-server: the spoken language is neither ja nor en, which the server does "
                                     "not take — this dictation stays on this computer");
    const ServerEnvironment environment{
        config, systemPrompt, translatePrompt, cancellation,
        [report, onAwaitingServer](bool waiting) {
            // Only the start of waiting counts as a step; the handler is told of true and false
            // alike.
            if (waiting) report(Step::server);
            if (onAwaitingServer) onAwaitingServer(waiting);
        },
        [report, onStage](DictationPostProcess::Stage stage) {
            report(stage == DictationPostProcess::Stage::translating ? Step::translating : Step::formatting);
            if (onStage) onStage(stage);
        },
        {}, {}, with.formatter, with.translator, {}};
    // The last layer is applied here because afterRecognition, which does it for the local route,
    // is not run. Adding it to runHere's outcome as well would apply the rule twice.
    if (routing.recognizesOnServer)
        return lastLayer(with.server->runFromAudio(wav, routing, plan, replacer, stopReason, environment, onRecognized),
                         plan, config, systemPrompt, *with.rules);
    // Inputs holds references, among them to the locals routing and environment, so it must not be
    // kept beyond this call.
    const Inputs in{wav,           config,       replacer, vocab,   stopReason, plan, systemPrompt, cancellation,
                    screenContext, onRecognized, onStage,  onStep,  with,       routing, environment};
    return runHere(in);
}

}  // namespace varnoli::DictationRun
