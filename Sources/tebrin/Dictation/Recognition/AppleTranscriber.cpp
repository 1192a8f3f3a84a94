/*
 * Turns a finished recording into text by running the platform recogniser on a detached thread
 * while the caller waits for a result, bounded by a deadline. The worker resolves the locale,
 * makes sure the model is installed, builds an analyzer, reads the file, and cleans the joined
 * results, with further mending for Japanese. One stop token is handed down through these steps,
 * so a cancellation or a missed deadline reaches whichever is running. Failures travel back as
 * variant values, which run reduces to text, a cancellation or an error. The warm-up goes through
 * the same locale and model steps ahead of the first dictation.
 */
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberOutput.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Dictation/Recognition/ResultBox.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Locale.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace varnoli {
namespace fs = std::filesystem;

namespace {

// The separator goes only between pieces: "a" and "b" with ", " give "a, b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text.append(separator);
        text.append(pieces[i]);
    }
    return text;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Null for the other two kinds of failure. The pointer leads into the argument and must not
// outlive it.
const SpeechFailure* platformFailure(const AppleFailure& failure) { return std::get_if<SpeechFailure>(&failure); }

// The requested locale's identifier in BCP-47 form and its language code.
SpeechLocale requestedLocale(const std::string& language) {
    std::string identifier = language == "auto" ? systemLocale().identifier : language;
    // Supported identifiers are compared by exact string, so a system identifier such as "en_US"
    // has to become "en-US" first.
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    return {identifier, languageCode(Locale{identifier})};
}

// The texts of the results, one a line.
std::string joinedTexts(const std::vector<SpeechResult>& results) {
    std::vector<std::string> texts;
    for (const SpeechResult& result : results) texts.push_back(result.text);
    return joined(texts, "\n");
}

}  // namespace

std::string AppleTranscriberError::description() const {
    switch (kind) {
    case Kind::localeUnsupported:
        return "Apple speech recognition does not support language '" + language + "' — " +
               "supported locales: " + joined(supported, ", ");
    case Kind::timedOut:
        return "Apple speech recognition did not finish within " + std::to_string(seconds) + "s and was " +
               "cancelled — if this was the first run, the system speech model may " +
               "still have been downloading; try again.";
    case Kind::unsupportedOS:
        return "recognition_backend is 'apple' but this desktop has no system speech recognizer — set it to "
               "\"whisper\" (or \"auto\") in Settings → Dictation";
    case Kind::noResult: return "Apple speech recognition returned no result";
    }
    // Reached only for a value outside the enum, since each kind returns above.
    return {};
}

std::string describe(const AppleFailure& failure) {
    if (auto* error = std::get_if<AppleTranscriberError>(&failure)) return error->description();
    if (std::holds_alternative<RecognitionCancelled>(failure)) return "cancelled";
    // The two checks above leave SpeechFailure as the only alternative, so this get matches.
    return std::get<SpeechFailure>(failure).description;
}

// A cancellation arrives in two shapes: the marker type used here, or a platform failure with its
// cancelled flag set. Both have to count, or a cancelled dictation would be shown as an error.
bool isCancellation(const AppleFailure& failure) {
    if (std::holds_alternative<RecognitionCancelled>(failure)) return true;
    const SpeechFailure* platform = platformFailure(failure);
    return platform && platform->cancelled;
}

namespace AppleTranscriber {

std::chrono::milliseconds waitTheDeadline(double seconds) {
    // Rounded up, so a short positive wait never becomes zero: 0.0004 s gives 1 ms, and 600 s
    // gives 600000 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
}

AppleOutcome<std::string> run(std::shared_ptr<SpeechRecognizer> platform, const fs::path& wav,
                              const std::string& language, const std::vector<std::string>& terms,
                              const std::shared_ptr<Transcriber::Cancellation>& cancellation, bool mayLogBody,
                              const Waiting& waiting) {
    auto started = std::chrono::steady_clock::now();
    // Decided before the recognition starts, which marks the model ready as soon as it has it.
    double deadline = Transcriber::deadline(wav);
    if (!platform->modelReady() && deadline < 600) deadline = 600;  // the first run may wait for the model download
    // Shared by caller and worker: after a timeout the worker may still store its outcome, and the
    // box must exist then.
    auto box = std::make_shared<ResultBox<AppleFailure>>();
    std::stop_source task;
    // The captures are copies, with the platform held by shared_ptr, because the detached thread
    // can outlive this call and its reference parameters.
    std::thread([platform, box, wav, language, terms, mayLogBody, stop = task.get_token()] {
        auto outcome = recognize(*platform, wav, language, terms, mayLogBody, stop);
        if (auto* text = std::get_if<std::string>(&outcome)) box->store(*text);
        else box->store(std::get<AppleFailure>(outcome));
    }).detach();

    // Copies of a stop_source share one stop state, so the copy in the action stops the same
    // worker. A refused action is treated as a dictation already cancelled: the worker is told to
    // stop and the call returns without waiting for it.
    if (cancellation && !cancellation->adopt([task]() mutable { task.request_stop(); })) {
        task.request_stop();
        cancellation->clearAction();
        return AppleFailure{RecognitionCancelled{}};
    }
    // A cancellation does not end this wait by itself; it asks the worker to stop, and the wait
    // goes on until the semaphore is released or the time runs out.
    bool finished = box->done.try_acquire_for(waiting(deadline));
    if (cancellation) cancellation->clearAction();
    if (!finished) {
        // The message carries the deadline in whole seconds, cut down (90.7 becomes 90), and not
        // the possibly shorter time that waiting returned.
        int seconds = static_cast<int>(deadline);
        appLog().log(LogLevel::error, "Apple speech recognition exceeded its " + std::to_string(seconds) +
                                          "s deadline — cancelling");
        task.request_stop();
        return AppleFailure{AppleTranscriberError{AppleTranscriberError::Kind::timedOut, "", {}, seconds}};
    }
    auto stored = box->read();
    if (auto* failure = std::get_if<AppleFailure>(&stored)) {
        // Once the dictation is cancelled, whatever failure the worker stored is reported as a
        // cancellation, since stopping midway can surface as an unrelated error.
        if (isCancellation(*failure) || (cancellation && cancellation->isCancelled()))
            return AppleFailure{RecognitionCancelled{}};
        return *failure;
    }
    // Monostate means that nothing was stored. An empty string is different: it is a valid result
    // and is returned below.
    if (std::holds_alternative<std::monostate>(stored))
        return AppleFailure{AppleTranscriberError{AppleTranscriberError::Kind::noResult, "", {}, 0}};
    std::string text = std::get<std::string>(stored);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    appLog().log(LogLevel::info, "transcribed via Apple speech recognition in " + oneDecimal(seconds) + "s, " +
                                     std::to_string(TranscriberText::characterCount(text)) + " chars");
    return text;
}

AppleOutcome<std::string> recognize(SpeechRecognizer& platform, const fs::path& wav, const std::string& language,
                                    const std::vector<std::string>& terms, bool mayLogBody, std::stop_token stop) {
    auto locale = resolveLocale(platform, language, stop);
    if (auto* failure = std::get_if<AppleFailure>(&locale)) return *failure;
    // The locale here is the supported one that was matched, not the raw setting; the model check
    // and the Japanese test below rely on it.
    SpeechModule module{SpeechModuleKind::finalResults, std::get<SpeechLocale>(locale)};
    if (auto failure = ensureAssets(platform, module, stop)) return *failure;
    auto analyzer = platform.makeAnalyzer(module);
    if (!analyzer) return AppleFailure{SpeechFailure{"the speech analyzer could not be made"}};
    // The hints are set before any audio is read, and a refusal does not end the recognition.
    apply(terms, *analyzer);
    auto results = analyzeFile(platform, *analyzer, wav, stop);
    if (auto* failure = std::get_if<AppleFailure>(&results)) return *failure;
    std::string raw = joinedTexts(std::get<std::vector<SpeechResult>>(results));
    if (appLog().debugEnabled()) {
        // For an incomplete recording only the character count is logged, never the words.
        if (mayLogBody)
            appLog().log(LogLevel::debug, "apple speech output before cleanup=" + quotedText(raw));
        else
            appLog().log(LogLevel::debug, "apple speech output before cleanup withheld for an incomplete recording; " +
                                              std::to_string(TranscriberText::characterCount(raw)) + " chars");
    }
    std::string text = Transcriber::clean(raw);
    if (!isJapanese(module.locale)) return text;
    // The recording is passed along as well as the text because amount regrouping may need to read
    // it a second time.
    return mendJapanese(platform, text, wav, module.locale, stop);
}

AppleOutcome<std::vector<SpeechResult>> analyzeFile(SpeechRecognizer& platform, SpeechAnalyzer& analyzer,
                                                   const fs::path& wav, std::stop_token stop) {
    auto opened = platform.openAudioFile(wav);
    // Opened before the collector thread exists, so this early return has no thread to join.
    if (auto* failure = std::get_if<SpeechFailure>(&opened)) return AppleFailure{*failure};
    // The collector has its own stop source so that a failed analysis can end it without stopping
    // the caller's task; the callback forwards a stop from outside. The source is declared before
    // the callback, which refers to it and is destroyed first.
    std::stop_source collecting;
    std::stop_callback forward(stop, [&] { collecting.request_stop(); });
    std::optional<AppleOutcome<std::vector<SpeechResult>>> collected;
    // The thread writes to locals by reference, so each path after this point must join it before
    // returning; destroying a joinable std::thread would also terminate the program.
    std::thread collector([&] { collected = AppleTranscriber::collect(analyzer, collecting.get_token()); });
    // Given a failure, this stops and joins the collector and wraps the failure for returning.
    // Given none, it leaves the collector running and returns nullopt.
    auto finish = [&](std::optional<SpeechFailure> failure) -> std::optional<AppleFailure> {
        if (!failure) return std::nullopt;
        collecting.request_stop();
        collector.join();
        return AppleFailure{*failure};
    };
    auto analysed = analyzer.analyzeSequence(std::get<SpeechAudioFile>(opened), stop);
    // Dereferencing is valid here because finish was handed a failure and so cannot return
    // nullopt.
    if (auto* failure = std::get_if<SpeechFailure>(&analysed)) return *finish(*failure);
    // With an end time the analyzer is finalized up to that point; without one there is nothing to
    // finalize and it is ended at once.
    if (auto last = std::get<std::optional<double>>(analysed)) {
        if (auto failure = finish(analyzer.finalizeAndFinish(*last, stop))) return *failure;
    } else {
        analyzer.cancelAndFinishNow();
    }
    // Waits for the result stream to end. The join also makes the collector's write visible here,
    // so collected holds a value on the next line.
    collector.join();
    return std::move(*collected);
}

AppleOutcome<std::vector<SpeechResult>> collect(SpeechAnalyzer& analyzer, std::stop_token stop) {
    std::vector<SpeechResult> results;
    auto failure = analyzer.results(
        [&](const SpeechResult& result) {
            results.push_back(result);
            return true;
        },
        stop);
    // A failure discards the results gathered so far; a partial list is not returned.
    if (failure) return AppleFailure{*failure};
    return results;
}

bool isJapanese(const SpeechLocale& locale) { return locale.languageCode == "ja"; }

AppleOutcome<SpeechLocale> resolveLocale(SpeechRecognizer& platform, const std::string& language,
                                         std::stop_token stop) {
    SpeechLocale requested = requestedLocale(language);
    std::vector<SpeechLocale> supported = platform.supportedLocales(stop);
    // An exact identifier wins over a language match, wherever it stands in the list. Only then
    // does the first locale of the same language serve: "en-AU" against "en-US" and "en-GB" gives
    // "en-US".
    for (const SpeechLocale& locale : supported)
        if (locale.identifier == requested.identifier) return locale;
    // Without this check an unknown, empty language code would match a supported locale whose code
    // is also empty.
    if (!requested.languageCode.empty())
        for (const SpeechLocale& locale : supported)
            if (locale.languageCode == requested.languageCode) return locale;
    std::vector<std::string> identifiers;
    for (const SpeechLocale& locale : supported) identifiers.push_back(locale.identifier);
    // Carries the setting as passed, so the message shows "auto" and not the system locale it
    // stood for.
    return AppleFailure{AppleTranscriberError{AppleTranscriberError::Kind::localeUnsupported, language, identifiers, 0}};
}

// Returns nullopt on success. Each successful way out marks the model ready first, and that flag
// lets run drop its 600 second minimum deadline; a failure leaves the flag alone.
std::optional<AppleFailure> ensureAssets(SpeechRecognizer& platform, const SpeechModule& module, std::stop_token stop) {
    const std::string& id = module.locale.identifier;
    // The speech transcriber's list is asked whichever module is passed.
    for (const SpeechLocale& installed : platform.installedLocales(SpeechModuleKind::finalResults))
        if (installed.identifier == id) return platform.markModelReady(), std::nullopt;
    auto needed = platform.needsInstallation(module);
    if (auto* failure = std::get_if<SpeechFailure>(&needed)) return AppleFailure{*failure};
    // The platform can report that nothing needs installing even when the list above lacks the
    // identifier, and that also counts as ready.
    if (!std::get<bool>(needed)) return platform.markModelReady(), std::nullopt;
    appLog().log(LogLevel::info, "Apple speech model for " + id + " is not installed — downloading via the system asset store");
    if (auto failure = platform.downloadAndInstall(module, stop)) return AppleFailure{*failure};
    appLog().log(LogLevel::info, "Apple speech model for " + id + " installed");
    platform.markModelReady();
    return std::nullopt;
}

void apply(const std::vector<std::string>& terms, SpeechAnalyzer& analyzer) {
    if (terms.empty()) return;
    if (auto failure = analyzer.setContext(terms)) {
        appLog().log(LogLevel::warn, "Apple speech recognition would not take the vocabulary hints: " + failure->description);
        return;
    }
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "apple speech biased towards " + std::to_string(terms.size()) + " vocabulary terms");
}

// Unlike recognize, this neither installs a model nor sets vocabulary hints, and the joined text
// is returned without cleaning.
AppleOutcome<std::string> readWithDictationTranscriber(SpeechRecognizer& platform, const fs::path& wav,
                                                       const SpeechLocale& locale, std::stop_token stop) {
    auto analyzer = platform.makeAnalyzer({SpeechModuleKind::dictation, locale});
    if (!analyzer) return AppleFailure{SpeechFailure{"the speech analyzer could not be made"}};
    auto results = analyzeFile(platform, *analyzer, wav, stop);
    if (auto* failure = std::get_if<AppleFailure>(&results)) return *failure;
    return joinedTexts(std::get<std::vector<SpeechResult>>(results));
}

// Kept apart from ensureAssets because it asks for the dictation module's own installed list and
// does not mark the model ready: that flag speaks for the main recogniser, and setting it here
// could shorten a first run's deadline.
void ensureRegroupAssets(SpeechRecognizer& platform, const SpeechLocale& locale, std::stop_token stop) {
    if (!isJapanese(locale)) return;
    const std::string& id = locale.identifier;
    for (const SpeechLocale& installed : platform.installedLocales(SpeechModuleKind::dictation))
        if (installed.identifier == id) return;
    SpeechModule module{SpeechModuleKind::dictation, locale};
    auto needed = platform.needsInstallation(module);
    // Collects a refused query and a failed download alike, so that both end in the single warning
    // below.
    std::optional<SpeechFailure> failure;
    if (auto* refused = std::get_if<SpeechFailure>(&needed)) {
        failure = *refused;
    } else if (std::get<bool>(needed)) {
        appLog().log(LogLevel::info, "amount regroup: second recognizer's model for " + id +
                                         " is not installed — downloading via the system asset store");
        failure = platform.downloadAndInstall(module, stop);
        if (!failure) appLog().log(LogLevel::info, "amount regroup: second recognizer's model for " + id + " installed");
    }
    if (failure) appLog().log(LogLevel::warn, "amount regroup: second recognizer's model download failed: " + failure->description);
}

void warmUpIfNeeded(std::shared_ptr<SpeechRecognizer> platform, const Config& config) {
    if (resolveRecognitionBackend(config, platform->isAvailable()) != "apple") return;
    // The backend can resolve to "apple" without a recogniser present, so availability is tested
    // again and only a warning is left.
    if (!platform->isAvailable()) {
        appLog().log(LogLevel::warn, "recognition_backend is 'apple' but this desktop has no system speech recognizer "
                                     "— transcription will fail until the backend is changed");
        return;
    }
    // Only the language is copied out of the config, because the detached thread may still run
    // after the caller's reference has ended.
    std::thread([platform, language = config.spokenLanguage] {
        // A default token has no stop state, so the warm-up cannot be cancelled through it and
        // waits for its downloads.
        std::stop_token none;
        auto locale = resolveLocale(*platform, language, none);
        std::optional<AppleFailure> failure;
        if (auto* refused = std::get_if<AppleFailure>(&locale)) failure = *refused;
        else failure = ensureAssets(*platform, {SpeechModuleKind::finalResults, std::get<SpeechLocale>(locale)}, none);
        if (failure) {
            appLog().log(LogLevel::warn, "Apple speech recognition warm-up failed: " + describe(*failure));
            return;
        }
        const SpeechLocale& ready = std::get<SpeechLocale>(locale);
        appLog().log(LogLevel::info, "Apple speech recognition ready (locale " + ready.identifier + ")");
        // Runs last, so the main model is in place before the optional second one is fetched; for
        // a locale other than Japanese it returns at once.
        ensureRegroupAssets(*platform, ready, none);
    }).detach();
}

}  // namespace AppleTranscriber
}  // namespace varnoli
