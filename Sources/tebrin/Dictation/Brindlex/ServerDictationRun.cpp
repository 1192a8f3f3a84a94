/*
 * Runs one dictation against the service on the calling thread and boils every way it can end down
 * to a transcript or an ending. runFromAudio sends the recording, runs the recognised text through
 * the replacer, merges in the texts that came back with it, and hands the remaining steps to
 * runSteps, which passes text and notes from one step to the next. Both send through sendThrough
 * and hand failures worth retrying to afterFailure, which stores the request together with the
 * steps that were still to come. The methods keep no state of their own: settings, callbacks and
 * the cancellation come in with the environment, and cancellation is checked again after each
 * wait.
 */
#include "tebrin/Dictation/Brindlex/ServerDictationRun.h"

#include "Platform/BoundedFile.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Formatting/Formatter.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Translation/Translator.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/FormatPromptPreset.h"

#include <chrono>

namespace varnoli {
namespace {

using Ending = RecognitionRoutingDecision::Ending;
using Stage = DictationPostProcess::Stage;
using ServerRunClock = std::chrono::system_clock;
// Serves both as the log text and as the warning in the notes, so the two stay the same.
constexpr const char* noFormattedText = "Varnoli Server returned no formatted text";
constexpr const char* translationServerKey = "dictation.error.translation.server";
// Far above the longest recording the recorder makes; the file is ours, the cap only bounds memory.
constexpr int64_t longestServerRecording = int64_t(1) << 30;

void serverRunLog(LogLevel level, const std::string& line) { appLog().log(level, line); }
const char* word(bool flag) { return flag ? "true" : "false"; }
// A missing text and one of nothing but whitespace count alike, so neither can replace what was
// dictated.
bool isBlank(const std::optional<std::string>& text) { return !text || trimmed(*text).empty(); }

// Without a cancellation object the run can't be cancelled, and this stays false.
bool fired(const ServerEnvironment& env) { return env.cancellation && env.cancellation->isCancelled(); }

// Blocks until the answer is there. The key belongs to this one request, and the callers pass the
// same key on to afterFailure, so a kept item is stored under the key that was already sent.
BrindlexDictationOutcome sendThrough(const ServerEnvironment& env, const BrindlexDictationRequest& request,
                                     const std::string& key) {
    // The true here is paired with the false after the send, whatever the outcome, so a waiting
    // indicator goes off for failures and cancellations too.
    if (env.onAwaitingServer) env.onAwaitingServer(true);
    BrindlexDictationOutcome outcome =
        env.send ? env.send(request, key, env.cancellation) : BrindlexDictationClient::sharedSend()(request, key, env.cancellation);
    if (env.onAwaitingServer) env.onAwaitingServer(false);
    return outcome;
}

void stage(const ServerEnvironment& env, Stage entered) {
    if (env.onStage) env.onStage(entered);
}

// One reason in three forms: the English text, which the log lines use, the text in the user's
// language, and the key itself.
FormatReason serverTranslationFailure() {
    return {L10n::english(translationServerKey), L10n::localized(translationServerKey), std::string(translationServerKey)};
}

// What a failed request was asking, for the item that keeps it.
struct FailedRequest {
    // The key the request was sent with; it becomes the item's id as well as its idempotency key.
    std::string key;
    // A reference, so this struct must not outlive the job. Both callers build it as a temporary
    // within the call to afterFailure.
    const ServerJob& job;
    bool formatting = false;
    bool translation = false;
    // The steps after the failed one. The failed step itself is described by the two flags, not
    // repeated here.
    std::vector<ServerStep> rest;
    std::optional<std::string> text;         // a text request
    std::optional<int64_t> audioDurationMs;  // a recording request
    std::optional<std::filesystem::path> wav;
};

// Keeps what sending again may cure; ends the dictation either way.
Ending afterFailure(const BrindlexDictationFailure& failure, const FailedRequest& failed, const ServerEnvironment& env) {
    // Checked before retryability: a recording without speech is an ordinary ending, so it is
    // neither logged as an error nor queued.
    if (failure.is(BrindlexDictationResult::Failure::nothingRecognized)) return Ending::nothingTranscribed();
    const std::string logged = failure.logged();
    if (!failure.isRetryable()) {
        serverRunLog(LogLevel::error, "varnoli-server: " + logged + " — not kept, sending it again cannot help");
        return Ending::failed(L10n::localized(failure.kind == BrindlexDictationFailure::Kind::rejected
                                                  ? "dictation.flash.serverRefused"
                                                  : "dictation.flash.serverFailed"));
    }
    DictationRetryItem item;
    item.id = item.idempotencyKey = failed.key;
    item.createdAt = std::chrono::duration_cast<std::chrono::seconds>(ServerRunClock::now().time_since_epoch()).count();
    // A duration marks a recording; for a text request it is empty and item.text holds the content
    // instead.
    item.kind = {failed.audioDurationMs};
    item.text = failed.text;
    item.lastFailure = logged;
    // The send that has just failed counts as the first attempt.
    item.attempts = 1;
    item.spokenLanguage = failed.job.spokenLanguage;
    item.language = failed.job.language;
    item.formattingPreset = failed.job.formattingPreset;
    item.translationTarget = failed.job.translationTarget;
    item.terms = failed.job.terms;
    item.formatting = failed.formatting;
    item.translation = failed.translation;
    item.rest = failed.rest;
    const bool kept = env.enqueue ? env.enqueue(item, failed.wav) : DictationRetryQueue::shared().enqueue(item, failed.wav);
    // Reporting keptForRetry here would promise the user a dictation that was not stored, so this
    // ends as a failure with its own message.
    if (!kept) {
        serverRunLog(LogLevel::error, "varnoli-server: " + logged + " — and the dictation could not be kept to send again");
        return Ending::failed(L10n::localized("dictation.flash.keptForRetry.notSaved"));
    }
    serverRunLog(LogLevel::warn, "varnoli-server: " + logged + " — kept to send again (" + failed.key + ")");
    return Ending::keptForRetry(logged);
}

// Tells the local formatter whether its output will still be translated. A server step counts only
// when its translation flag is set: for localFormat followed by a server step that only formats,
// the answer is false.
bool laterTranslation(const std::vector<ServerStep>& steps, size_t after) {
    for (size_t i = after; i < steps.size(); ++i)
        if (steps[i].kind == ServerStep::Kind::localTranslate || (steps[i].kind == ServerStep::Kind::server && steps[i].translation))
            return true;
    return false;
}

}  // namespace

// Spoken language and terms go with every request, whichever stages it asks for.
BrindlexDictationRequest ServerJob::request(BrindlexDictationRequest::Input input, bool formatting, bool translation) const {
    BrindlexDictationRequest request;
    request.input = std::move(input);
    request.spokenLanguage = spokenLanguage;
    if (formatting) request.formatting = formattingPreset;
    if (translation) request.translationTarget = translationTarget;
    request.terms = terms;
    return request;
}

// Walks the chunks until "data" turns up, remembering the byte rate from "fmt " on the way. With a
// rate of 32000 bytes per second and 64000 data bytes the result is 64000 * 1000 / 32000 = 2000
// ms.
std::optional<int64_t> WAVDuration::milliseconds(std::string_view wav) {
    // Reads a little-endian 32-bit value without a bounds check, so the caller has to make sure
    // that four bytes are there. The cast to uint8_t keeps bytes of 0x80 and above from being
    // sign-extended into the higher bits.
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
               uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    // 20 bytes are the 12-byte RIFF header plus one 8-byte chunk header, the least that the loop
    // needs to start.
    if (wav.size() < 20 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE") return std::nullopt;
    std::optional<uint32_t> byteRate;
    std::optional<uint64_t> dataBytes;
    // The offset is 64 bits wide, so adding a chunk size of up to 2^32 - 1 can't wrap around. Each
    // round moves on by at least 8 bytes, which guarantees an end even for chunks of size zero.
    for (uint64_t at = 12; !dataBytes;) {
        if (at + 8 > wav.size()) return std::nullopt;
        const std::string_view id = wav.substr(size_t(at), 4);
        const uint64_t size = le32(size_t(at) + 4);
        const uint64_t body = at + 8;
        // The byte rate sits at offset 8 of the "fmt " body, so 12 bytes of it must be both
        // declared and present.
        if (id == "fmt " && size >= 12 && body + 12 <= wav.size()) byteRate = le32(size_t(body) + 8);
        // The declared size is capped at what the file really holds: a header claiming 5000 bytes
        // with only 1000 following counts as 1000.
        if (id == "data") dataBytes = std::min<uint64_t>(size, wav.size() - body);
        // RIFF pads odd chunks to an even length. A chunk of 5 bytes therefore moves the offset by
        // 8 + 5 + 1 = 14; without the pad byte the next id would be read one byte off.
        at = body + size + (size % 2);
    }
    // Also catches a "data" chunk that came before "fmt ", and keeps a zero rate out of the
    // division.
    if (!byteRate || *byteRate < 1) return std::nullopt;
    return int64_t(*dataBytes * 1000 / *byteRate);
}

BrindlexDictationRequest::Audio ServerDictationRun::audioInput(std::string wav, int64_t durationMs) {
    // The digest has to be taken before the bytes are moved into the result.
    std::string digest = libcrypto::sha256Hex(wav);
    return {std::move(wav), std::max<int64_t>(durationMs, 1), std::move(digest)};
}

Formatter::Result ServerDictationRun::judge(const std::string& formatted, const std::string& fallback,
                                            bool allowingMisreadingFixes, const std::string& language) {
    // The same judgement as a local formatting: the sentences that pass and the safe edits survive.
    return Formatter::judge(FormatOutcome::formatted(formatted), fallback, allowingMisreadingFixes, false, language, false)
        .result;
}

// Formatting goes first and is judged against the text as it came in; a translation then replaces
// the outcome. When both were asked for, the final text is the translation, while the warning and
// flash from the formatting remain in the notes.
void ServerDictationRun::applyServerTexts(std::string& text, ServerNotes& notes, const BrindlexDictationOutcome& answer,
                                          bool formatting, bool translation, const Config& config,
                                          const std::string& language, const ServerFormatJudge& judgeWith) {
    if (formatting) {
        if (!isBlank(answer.formatted)) {
            Formatter::Result judged = judgeWith ? judgeWith(*answer.formatted, text, config.formatFixMisreadings, language)
                                                 : judge(*answer.formatted, text, config.formatFixMisreadings, language);
            text = judged.text;
            // Warning and flash are overwritten even when the judgement has none, so earlier ones
            // don't outlast a formatting that came back.
            notes.warning = judged.warning;
            notes.flash = judged.flash;
        } else {
            serverRunLog(LogLevel::warn, std::string("formatting skipped: ") + noFormattedText);
            notes.warning = noFormattedText;
        }
    }
    if (translation) {
        if (!isBlank(answer.translated)) {
            text = *answer.translated;
            // A translation that arrived clears a failure noted earlier, for instance one seeded
            // from the stages' warning.
            notes.translationFailure.reset();
        } else {
            notes.translationFailure = serverTranslationFailure();
            serverRunLog(LogLevel::warn, "translation skipped: " + notes.translationFailure->logged);
        }
    }
}

ServerRoutingPlan ServerDictationRun::plan(const Config& config, bool usable, const TranscriptPostProcessPlan& stages) {
    return ServerRouting::plan(config, usable, stages);
}

std::optional<ServerJob> ServerDictationRun::makeJob(const Config& config, const ServerRoutingPlan& plan,
                                                     const std::string& systemPrompt) {
    // The language drives the preset lookup and the dictionary, so without it there is no job, and
    // runFromAudio ends with the recognition error.
    if (!plan.spokenLanguage) return std::nullopt;
    ServerJob job;
    job.spokenLanguage = *plan.spokenLanguage;
    job.language = rawText(job.spokenLanguage);
    const std::string preset = FormatPromptPreset::resolve(systemPrompt, job.language);
    // Any preset name other than these two falls to standard.
    job.formattingPreset = preset == "filler_only" ? BrindlexDictationRequest::FormattingPreset::fillerOnly
                           : preset == "written"   ? BrindlexDictationRequest::FormattingPreset::polite
                                                   : BrindlexDictationRequest::FormattingPreset::standard;
    // Filled in even when nothing is translated; ServerJob::request leaves it out of such
    // requests.
    job.translationTarget = Config::resolvedOutputLanguage(config);
    job.terms = ServerRouting::terms(DictionaryStore::load(job.language));
    return job;
}

DictationRun::Outcome ServerDictationRun::runFromAudio(const std::filesystem::path& wav, const ServerRoutingPlan& plan,
                                                       const TranscriptPostProcessPlan& stages, const Replacer& replacer,
                                                       RecordingStopReason stopReason, const ServerEnvironment& env,
                                                       const std::function<void(const TranscriptResult&)>& onRecognized) {
    const auto start = ServerRunClock::now();
    const auto recognitionError = [] {
        return DictationRun::Outcome::ending(Ending::failed(L10n::localized("dictation.flash.recognitionError")));
    };
    auto job = makeJob(env.config, plan, env.systemPrompt);
    if (!job) return recognitionError();
    BoundedFile::Contents recording = BoundedFile::read(wav, longestServerRecording);
    if (!recording.ok()) {
        serverRunLog(LogLevel::error, "varnoli-server: the recording could not be read");
        return recognitionError();
    }
    const ServerRouting::AudioRequest asked =
        ServerRouting::audioRequest(ServerRouting::steps(plan, stages.shouldFormat, stages.shouldTranslate));
    // Must be read before the next statement moves the bytes away. An unreadable length becomes 0
    // here, which is what the log and a kept item carry, while audioInput raises it to 1 for the
    // request.
    const int64_t ms = WAVDuration::milliseconds(recording.bytes).value_or(0);
    const BrindlexDictationRequest request =
        job->request(audioInput(std::move(recording.bytes), ms), asked.formatting, asked.translation);
    const std::string key = BrindlexIDs::uuidV7(ServerRunClock::now());
    serverRunLog(LogLevel::info, "varnoli-server: sending the recording (" + std::to_string(ms) + " ms; format=" +
                            word(asked.formatting) + " translate=" + word(asked.translation) + " then " +
                            std::to_string(asked.rest.size()) + " step(s))");
    // A request that does both reports formatting only, and one that just recognises reports no
    // stage.
    if (asked.formatting || asked.translation) stage(env, asked.formatting ? Stage::formatting : Stage::translating);
    const BrindlexDictationOutcome answer = sendThrough(env, request, key);
    // A failure that arrives once cancellation has fired is taken as the cancellation. Otherwise
    // afterFailure could queue a dictation the user had given up.
    if (answer.kind == BrindlexDictationOutcome::Kind::cancelled ||
        (answer.kind == BrindlexDictationOutcome::Kind::failed && fired(env))) {
        serverRunLog(LogLevel::info, "varnoli-server: cancelled while waiting; nothing kept");
        return DictationRun::Outcome::ending(Ending::cancelled());
    }
    if (answer.kind == BrindlexDictationOutcome::Kind::failed)
        return DictationRun::Outcome::ending(afterFailure(
            answer.failure, {key, *job, asked.formatting, asked.translation, asked.rest, std::nullopt, ms, wav}, env));
    const std::string recognized = answer.recognized.value_or("");
    if (trimmed(recognized).empty()) return DictationRun::Outcome::ending(Ending::nothingTranscribed());
    // The answer may have arrived just as the user cancelled; checking here keeps onRecognized
    // from being called for it.
    if (fired(env)) return DictationRun::Outcome::ending(Ending::cancelled());
    // The seconds run from entry into this method, so they include reading the file and waiting
    // for the service.
    const TranscriptResult result{recognized, TranscriptCompletion::of(stopReason),
                                  std::chrono::duration<double>(ServerRunClock::now() - start).count()};
    if (onRecognized) onRecognized(result);
    // The replaced text is what the service's formatting is judged against, and it stands if that
    // formatting comes back blank. The transcript carries the raw recognition beside it.
    const std::string replaced = replacer.apply(recognized);
    ServerNotes notes;
    // The stages' own warning goes in before the service's texts are applied, so that their
    // results can overwrite it.
    if (stages.warning) {
        serverRunLog(LogLevel::warn, "post-processing skipped: " + stages.warning->logged);
        if (stages.routesThroughTranslationWarning) notes.translationFailure = stages.warning;
        else notes.warning = stages.warning->logged;
    }
    notes.flash = stages.flash;
    std::string text = replaced;
    applyServerTexts(text, notes, answer, asked.formatting, asked.translation, env.config, job->language, env.judge);
    ServerStepsOutcome steps = runSteps(asked.rest, text, notes, *job, env);
    if (auto* ending = std::get_if<Ending>(&steps)) return DictationRun::Outcome::ending(*ending);
    const auto& finished = std::get<ServerStepsFinished>(steps);
    return DictationRun::Outcome::transcript(
        {result, replaced,
         {finished.text, finished.notes.warning, finished.notes.flash, finished.notes.translationFailure, std::nullopt}});
}

// Runs the steps in order, each one working on the text the previous one left. It ends early only
// on cancellation or on a failure worth retrying; a step refused for good is noted and passed
// over.
ServerStepsOutcome ServerDictationRun::runSteps(const std::vector<ServerStep>& steps, const std::string& startText,
                                                const ServerNotes& startNotes, const ServerJob& job,
                                                const ServerEnvironment& env) {
    std::string text = startText;
    ServerNotes notes = startNotes;
    for (size_t index = 0; index < steps.size(); ++index) {
        if (fired(env)) return Ending::cancelled();
        const ServerStep& step = steps[index];
        if (step.kind == ServerStep::Kind::localFormat) {
            stage(env, Stage::formatting);
            // Without a formatter the text passes through unchanged, but warning and flash are
            // still cleared below.
            Formatter::Result formatted =
                env.formatter ? env.formatter->formatOrFallback(text, env.config, env.systemPrompt,
                                                                laterTranslation(steps, index + 1), env.cancellation)
                              : Formatter::Result{text, std::nullopt, std::nullopt};
            text = formatted.text;
            notes.warning = formatted.warning;
            notes.flash = formatted.flash;
            continue;
        }
        if (step.kind == ServerStep::Kind::localTranslate) {
            stage(env, Stage::translating);
            if (!env.translator) continue;
            Translator::Result translated = env.translator->translateOrFallback(text, env.config, env.cancellation);
            text = translated.text;
            notes.translationFailure = translated.failure;
            // Replaced only when the translator has a flash of its own, so one from an earlier
            // formatting survives.
            if (translated.flash) notes.flash = translated.flash;
            continue;
        }
        stage(env, step.formatting ? Stage::formatting : Stage::translating);
        // Each server step is a separate request and gets a fresh key.
        const std::string key = BrindlexIDs::uuidV7(ServerRunClock::now());
        // Everything after the current step: at index 1 of three steps, rest holds just the last
        // one.
        const std::vector<ServerStep> rest(steps.begin() + std::ptrdiff_t(index) + 1, steps.end());
        serverRunLog(LogLevel::info, std::string("varnoli-server: sending the text (format=") + word(step.formatting) +
                                " translate=" + word(step.translation) + " then " + std::to_string(rest.size()) + " step(s))");
        const BrindlexDictationOutcome answer =
            sendThrough(env, job.request(BrindlexDictationRequest::Text{text}, step.formatting, step.translation), key);
        if (answer.kind == BrindlexDictationOutcome::Kind::cancelled ||
            (answer.kind == BrindlexDictationOutcome::Kind::failed && fired(env)))
            return Ending::cancelled();
        if (answer.kind == BrindlexDictationOutcome::Kind::failed) {
            const BrindlexDictationFailure& failure = answer.failure;
            // The item keeps the text as it stands now, with the earlier steps already applied,
            // plus the steps still open, so finished work is not part of what remains.
            if (failure.isRetryable())
                return afterFailure(failure, {key, job, step.formatting, step.translation, rest, text, std::nullopt, std::nullopt},
                                    env);
            // Refused for good: sending again cannot help, but the text reached so far is the
            // user's; it goes on without this step.
            serverRunLog(LogLevel::error, "varnoli-server: " + failure.logged() + " — not kept, sending it again cannot help");
            if (step.formatting) notes.warning = failure.logged();
            if (step.translation) notes.translationFailure = serverTranslationFailure();
            continue;
        }
        applyServerTexts(text, notes, answer, step.formatting, step.translation, env.config, job.language, env.judge);
    }
    // The check in the loop comes before each step, so a cancellation during the last one is
    // caught only here.
    if (fired(env)) return Ending::cancelled();
    return ServerStepsFinished{text, notes};
}

}  // namespace varnoli
