#pragma once
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Recognition/QuestionRecheck.h"
#include "tebrin/Dictation/Recognition/ResidentWhisper.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <variant>
#include <vector>

namespace varnoli {
struct Config;
class SpeechRecognizer;
class TranscriberProcess;
namespace Transcriber {
class Cancellation;
}

// One second hearing as the dictation run sees it.
class QuestionRecheckPass {
public:
    struct Finished {
        std::string text;
        QuestionRecheck::Outcome outcome;
        int64_t waitedMs = 0;
    };
    virtual ~QuestionRecheckPass() = default;
    // Waits at most until the hearing's deadline (the token cuts the wait short); the recognised text
    // with the verdict applied, how the recheck ended and how long this call waited.
    virtual Finished finish(const std::string& recognized, const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                            bool listens) = 0;
    // The dictation was cancelled: stops the hearing's work; only the first call does anything.
    virtual void cancel() = 0;
    // Closes the hearing; the milliseconds since it started when this call closed it, none when it
    // was closed already.
    virtual std::optional<int64_t> abandon(bool quietly) = 0;
};

// What a dictation run asks of the question recheck. Tests put a fake in its place.
class QuestionRechecker {
public:
    virtual ~QuestionRechecker() = default;
    virtual bool isJapanese(const std::string& spokenLanguage, const std::optional<std::string>& currentLanguageCode) = 0;
    virtual std::optional<std::string> modelPath(const Config& config) = 0;
    // A hearing started now in the background, before the platform's text is known.
    virtual std::shared_ptr<QuestionRecheckPass> startEarly(const std::filesystem::path& wav, const std::string& cli,
                                                            const std::string& model, const Config& config,
                                                            double deadline) = 0;
    // The hearing to wait for, or none when this dictation is not rechecked (an early one is then
    // abandoned or kept for the second listener alone).
    virtual std::shared_ptr<QuestionRecheckPass> begin(const TranscriptResult& recognized,
                                                       const std::filesystem::path& wav, const Config& config,
                                                       const std::string& backend, bool translates,
                                                       std::shared_ptr<QuestionRecheckPass> early, double deadline) = 0;
    virtual bool secondListenerEnabled() = 0;
};

// The question recheck's run: after the platform recogniser read a Japanese dictation, whisper hears
// its end again (in this process through the resident library, else through whisper-cli) under a
// deadline, and its verdict sets the final mark; the second listener takes its narrow corrections.
namespace QuestionRecheckRun {

// Why a hearing produced no text; logReason() is what the log shows.
struct RunError {
    enum class Kind { exited, launchFailed, noOutput, timedOut, cancelled, clip, modelLoading };
    Kind kind = Kind::noOutput;
    int32_t status = 0;  // of exited
    std::string logReason() const;
    friend bool operator==(const RunError&, const RunError&) = default;
};
using Heard = std::variant<std::string, RunError>;

// What a hearing may use besides whisper-cli.
struct Engines {
    ResidentWhisper* resident = nullptr;       // none: whisper-cli only
    std::shared_ptr<SpeechRecognizer> speech;  // the platform recogniser, asked where the last sentence starts
};

// The turbo model the recheck runs with: the "whisper_model" file when it is the turbo file and
// complete, else the turbo model of the models folder when complete; none otherwise.
std::optional<std::string> modelPath(const Config& config);
// At recording start: loads the resident model ahead of use when this dictation may be rechecked.
void preloadIfUseful(const Config& config, DictationMode mode, ResidentWhisper& resident, bool platformRecognizer,
                     const std::optional<std::string>& voiceEditHint,
                     const std::optional<std::string>& currentLanguageCode);

// One second hearing, shared by the thread that runs it, the dictation's work queue that waits for
// it and the thread that cancels the dictation.
class Pending final : public QuestionRecheckPass, public std::enable_shared_from_this<Pending> {
public:
    Pending(double deadline, Engines engines);
    // A hearing whose work already runs in the background.
    static std::shared_ptr<Pending> start(const std::filesystem::path& wav, const std::string& cli,
                                          const std::string& model, const Config& config, double deadline,
                                          Engines engines);

    Finished finish(const std::string& recognized, const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                    bool listens) override;
    void cancel() override;
    std::optional<int64_t> abandon(bool quietly) override;
    // The hearing runs only for the second listener: this is why no mark is applied.
    void setMarkSkip(QuestionRecheck::Skip why);

private:
    void work(const std::filesystem::path& wav, const std::string& cli, const std::string& model, const Config& config);
    // The resident engine when its model is (or within 0.3 s becomes) loaded; none for whisper-cli;
    // false when it is still loading.
    std::optional<bool> chooseResident(const std::string& model);
    void close(Heard heard, const std::string& note, std::optional<int64_t> timing);
    void adopt(const std::shared_ptr<TranscriberProcess>& process);
    int64_t msSinceStarted() const;

    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    const double deadline_;
    const Engines engines_;
    std::counting_semaphore<> answered_{0};
    WhisperAbortFlag abortFlag_;
    std::mutex lock_;
    std::shared_ptr<TranscriberProcess> process_;
    bool closed_ = false;
    std::optional<Heard> heard_;
    std::optional<int64_t> runMs_;
    std::string clipNote_ = "whole";
    std::optional<int64_t> timingMs_;
    std::string engine_ = "cli";
    bool cancelled_ = false;
    std::optional<QuestionRecheck::Skip> markSkip_;
};

// Decides, once the platform's text is known, whether this dictation is rechecked: keeps the early
// hearing, starts one, or logs why not ("question recheck: skipped(…)").
struct BeginContext {
    Engines engines;
    std::optional<std::string> model;  // modelPath() of the settings
    std::optional<std::string> currentLanguageCode;
    std::optional<std::string> voiceEditHint;
    bool secondListener = false;
};
std::shared_ptr<Pending> begin(const TranscriptResult& recognized, const std::filesystem::path& wav,
                               const Config& config, const std::string& backend, bool translates,
                               std::shared_ptr<Pending> early, double deadline, const BeginContext& context);

// ---- Audio, clip files and the whisper-cli pass ----

// The recording as 16 kHz mono samples; none for any other format, no frames or an unreadable file.
std::optional<std::vector<float>> samples(const std::filesystem::path& wav);
// The recording's length in seconds; none when unreadable.
std::optional<double> audioDuration(const std::filesystem::path& wav);
// The samples from `seconds` on (all of them for a negative start, none past the end).
std::vector<float> tail(const std::vector<float>& samples, double seconds);
// Writes the recording from `seconds` on as a WAV file of the same format; throws RunError
// noOutput when nothing is left from there, and another error when reading or writing fails or the
// destination is not a full path.
void writeClip(const std::filesystem::path& source, double seconds, const std::filesystem::path& destination);
// A fresh name in the private temporary folder: prefix, "-", 8 hexadecimal digits, the extension; a
// bare name (which the writers here refuse) when no private folder can be had.
std::filesystem::path tempURL(const std::string& prefix, const std::optional<std::string>& extension);
// The platform recogniser's runs of the recording with their start times; none on any failure or
// after `timeout` seconds.
std::optional<std::vector<QuestionRecheck::TimedRun>> timedRuns(const std::shared_ptr<SpeechRecognizer>& speech,
                                                                 const std::filesystem::path& wav,
                                                                 const std::string& language, double timeout);
// whisper-cli once over the file, in Japanese with the recheck's prompt; the cleaned text. Throws
// RunError. Ends the process after `timeout` seconds (SIGTERM, then SIGKILL a second later).
std::string runWhisper(const std::string& cli, const std::string& model, const std::filesystem::path& wav,
                       const Config& config, double timeout,
                       const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                       const std::function<void(const std::shared_ptr<TranscriberProcess>&)>& onLaunch);
// whisper-cli's arguments for that pass.
std::vector<std::string> whisperArguments(const std::string& model, const std::filesystem::path& wav,
                                          const std::string& outputBase, const Config& config);

}  // namespace QuestionRecheckRun

// The question recheck of this program: hearings through the resident whisper and whisper-cli.
class QuestionRecheckRunner final : public QuestionRechecker {
public:
    using ModelResolver = std::function<std::optional<std::string>(const Config&)>;
    // `model`: where the recheck's model is; QuestionRecheckRun::modelPath, or what a test gives.
    QuestionRecheckRunner(QuestionRecheckRun::Engines engines,
                          std::function<std::optional<std::string>()> currentLanguageCode,
                          std::function<std::optional<std::string>()> voiceEditHint,
                          ModelResolver model = QuestionRecheckRun::modelPath);
    bool isJapanese(const std::string& spokenLanguage, const std::optional<std::string>& currentLanguageCode) override;
    std::optional<std::string> modelPath(const Config& config) override;
    std::shared_ptr<QuestionRecheckPass> startEarly(const std::filesystem::path& wav, const std::string& cli,
                                                    const std::string& model, const Config& config,
                                                    double deadline) override;
    std::shared_ptr<QuestionRecheckPass> begin(const TranscriptResult& recognized, const std::filesystem::path& wav,
                                               const Config& config, const std::string& backend, bool translates,
                                               std::shared_ptr<QuestionRecheckPass> early, double deadline) override;
    bool secondListenerEnabled() override;

private:
    QuestionRecheckRun::Engines engines_;
    std::function<std::optional<std::string>()> currentLanguageCode_;
    std::function<std::optional<std::string>()> voiceEditHint_;
    ModelResolver model_;
};

}  // namespace varnoli
