#pragma once
#include "Platform/SpeechRecognizer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace varnoli {

struct Config;
namespace Transcriber {
class Cancellation;
}

// The platform recogniser's own failures; description() is what logs and messages show.
struct AppleTranscriberError {
    enum class Kind { localeUnsupported, timedOut, unsupportedOS, noResult };
    Kind kind = Kind::noResult;
    std::string language;                 // localeUnsupported: the setting exactly as passed
    std::vector<std::string> supported;   // localeUnsupported: every supported identifier
    int seconds = 0;                      // timedOut: the deadline
    std::string description() const;
};

// The dictation was cancelled while the recogniser ran.
struct RecognitionCancelled {};

// How a recognition failed: the recogniser's own failure, a cancellation, or the failure of the
// platform or of the audio-file reader, passed on unchanged.
using AppleFailure = std::variant<AppleTranscriberError, RecognitionCancelled, SpeechFailure>;
std::string describe(const AppleFailure& failure);
bool isCancellation(const AppleFailure& failure);

template <class T>
using AppleOutcome = std::variant<T, AppleFailure>;

// A finished recording turned into text by the platform's on-device speech recogniser. The
// platform service is passed in and kept alive by the background work that uses it.
namespace AppleTranscriber {

// How long the caller really waits for a recognition whose deadline is `seconds`: the deadline
// itself; tests shorten it.
using Waiting = std::function<std::chrono::milliseconds(double seconds)>;
std::chrono::milliseconds waitTheDeadline(double seconds);

// Blocks until the text (possibly empty), the deadline or a cancellation. mayLogBody: false for
// a recording that was cut short; its text then never reaches the log.
AppleOutcome<std::string> run(std::shared_ptr<SpeechRecognizer> platform, const std::filesystem::path& wav,
                              const std::string& language, const std::vector<std::string>& terms,
                              const std::shared_ptr<Transcriber::Cancellation>& cancellation, bool mayLogBody,
                              const Waiting& waiting = waitTheDeadline);
// Installs the recogniser's model for the spoken language in the background; returns at once.
void warmUpIfNeeded(std::shared_ptr<SpeechRecognizer> platform, const Config& config);

// The supported locale to recognise a language setting with ("auto": the system's locale).
AppleOutcome<SpeechLocale> resolveLocale(SpeechRecognizer& platform, const std::string& language,
                                         std::stop_token stop);
// Installs the module's model when it is missing; the recogniser's model is then marked ready.
std::optional<AppleFailure> ensureAssets(SpeechRecognizer& platform, const SpeechModule& module,
                                         std::stop_token stop);
// Leans the analyzer towards the vocabulary terms; a refusal is logged and recognition goes on.
void apply(const std::vector<std::string>& terms, SpeechAnalyzer& analyzer);

// The recognition itself, as run() starts it in the background.
AppleOutcome<std::string> recognize(SpeechRecognizer& platform, const std::filesystem::path& wav,
                                    const std::string& language, const std::vector<std::string>& terms,
                                    bool mayLogBody, std::stop_token stop);
// Every result of the analyzer's module, in order; the module's results all are final.
AppleOutcome<std::vector<SpeechResult>> collect(SpeechAnalyzer& analyzer, std::stop_token stop);
// Opens the recording, listens to the module's results while the analyzer reads the file, and
// gives the results in order.
AppleOutcome<std::vector<SpeechResult>> analyzeFile(SpeechRecognizer& platform, SpeechAnalyzer& analyzer,
                                                    const std::filesystem::path& wav, std::stop_token stop);
bool isJapanese(const SpeechLocale& locale);
// The recording read again with the dictation transcriber, which writes punctuation; raw text.
AppleOutcome<std::string> readWithDictationTranscriber(SpeechRecognizer& platform, const std::filesystem::path& wav,
                                                       const SpeechLocale& locale, std::stop_token stop);
// The mends of the recogniser's Japanese habits, in order: spacing, run-on sentences, pause full
// stops, amount regrouping, mixed numerals, vague amounts and 十分; each positive count is logged.
// Fails only when the amount regrouping's second reading is cancelled.
AppleOutcome<std::string> mendJapanese(SpeechRecognizer& platform, const std::string& text,
                                       const std::filesystem::path& wav, const SpeechLocale& locale,
                                       std::stop_token stop);
// Broken digit groups replaced from a second reading with the dictation transcriber; the text
// unchanged when none is broken, its model is missing or the reading fails.
AppleOutcome<std::string> regroupAmounts(SpeechRecognizer& platform, const std::string& text,
                                         const std::filesystem::path& wav, const SpeechLocale& locale,
                                         std::stop_token stop);
// Installs the dictation transcriber's model for Japanese; logs, never fails.
void ensureRegroupAssets(SpeechRecognizer& platform, const SpeechLocale& locale, std::stop_token stop);

}  // namespace AppleTranscriber
}  // namespace varnoli
