#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace varnoli {

// A locale the recogniser offers: its BCP-47 identifier ("ja-JP") and its language code ("ja").
struct SpeechLocale {
    std::string identifier;
    std::string languageCode;
    friend bool operator==(const SpeechLocale&, const SpeechLocale&) = default;
};

// Which of the platform's recognisers a module is.
enum class SpeechModuleKind {
    finalResults,  // the speech transcriber with no options: every result is final
    liveResults,   // the speech transcriber reporting quick volatile results, then final ones
    dictation,     // the dictation transcriber, which writes punctuation
};

struct SpeechModule {
    SpeechModuleKind kind = SpeechModuleKind::finalResults;
    SpeechLocale locale;
    bool audioTimeRanges = false;  // each run of a result carries where in the audio it starts
};

// A failure of a platform call. `cancelled`: the call ended because its task was cancelled.
struct SpeechFailure {
    std::string description;
    bool cancelled = false;
};

// A piece of a result's text, with its start in seconds from the start of the audio when the
// module asked for time ranges and the recogniser gave one.
struct SpeechRun {
    std::string text;
    std::optional<double> start;
    friend bool operator==(const SpeechRun&, const SpeechRun&) = default;
};

// One result of a module: final, or volatile (the not yet final tail, replaced by the next result).
// `runs` is its text in pieces; empty when the recogniser gave none.
struct SpeechResult {
    std::string text;
    bool isFinal = true;
    std::vector<SpeechRun> runs = {};
};

// An audio format the analyzer takes: interleaved 32-bit float frames.
struct SpeechAudioFormat {
    double sampleRate = 0;
    int channels = 0;
    friend bool operator==(const SpeechAudioFormat&, const SpeechAudioFormat&) = default;
    std::string description() const;  // "48000 Hz, 1 ch, float32"
};

struct SpeechAudioBuffer {
    SpeechAudioFormat format;
    std::vector<float> samples;
    size_t frames() const { return format.channels > 0 ? samples.size() / static_cast<size_t>(format.channels) : 0; }
};

// A recording opened for analysis.
struct SpeechAudioFile {
    std::filesystem::path path;
};

// The input of a streaming analyzer: buffers appended by the capture side, taken by the analyzer.
// It keeps only the newest `capacity` buffers: when the analyzer falls behind, older ones go.
class SpeechInputQueue {
public:
    explicit SpeechInputQueue(size_t capacity) : capacity_(capacity) {}
    void append(SpeechAudioBuffer buffer);
    // No more input: the analyzer sees the end once it has taken what is queued.
    void finish();
    // The next buffer, waiting for one; none once the queue is finished and empty, or on a stop.
    std::optional<SpeechAudioBuffer> next(std::stop_token stop);
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<SpeechAudioBuffer> items_;
    size_t capacity_;
    bool finished_ = false;
};

// One analysis with one module. Calls that wait take a stop token: a stop (the task was cancelled)
// ends them with a cancellation failure. `results` may run on another thread while audio is analysed.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    // Leans recognition towards these words; set before any audio. A failure when refused.
    virtual std::optional<SpeechFailure> setContext(const std::vector<std::string>& terms) = 0;
    // Analyses the whole file; the time of its last sample in seconds, or none.
    virtual std::variant<std::optional<double>, SpeechFailure> analyzeSequence(const SpeechAudioFile& file,
                                                                             std::stop_token stop) = 0;
    // Delivers every result up to that time; then the results end.
    virtual std::optional<SpeechFailure> finalizeAndFinish(double through, std::stop_token stop) = 0;
    // Starts analysing the queue's buffers as they come, until it is finished or the analyzer is
    // cancelled; returns once started, or the failure to start.
    virtual std::optional<SpeechFailure> start(std::shared_ptr<SpeechInputQueue> input) = 0;
    // Analysis stops at once and the results end.
    virtual void cancelAndFinishNow() = 0;
    // Hands the module's results to `each` in speech order until they end or `each` answers false;
    // the failure of the result stream, if any.
    virtual std::optional<SpeechFailure> results(const std::function<bool(const SpeechResult&)>& each,
                                                 std::stop_token stop) = 0;
};

// Turns the recorder's 16 kHz mono 16-bit buffers into the analyzer's format.
class SpeechAudioConverter {
public:
    enum class Status { haveData, inputRanDry, endOfStream, error };
    struct Output {
        Status status = Status::error;
        SpeechAudioBuffer buffer;
        std::optional<std::string> error;  // with Status::error, what went wrong when known
    };
    // The input callback answers each request for input with samples, or none for "no data now".
    using Input = std::function<std::optional<std::vector<int16_t>>()>;
    virtual ~SpeechAudioConverter() = default;
    // One conversion into a buffer of at most `capacity` frames.
    virtual Output convert(size_t capacity, const Input& input) = 0;
};

// The platform's on-device speech recogniser.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // Whether this system has the recogniser at all.
    virtual bool isAvailable() const = 0;
    // The locales it handles, in a fixed order.
    virtual std::vector<SpeechLocale> supportedLocales(std::stop_token stop) = 0;
    // The locales whose model for that kind of module is on this machine.
    virtual std::vector<SpeechLocale> installedLocales(SpeechModuleKind kind) = 0;
    // Whether the module's model must be installed first.
    virtual std::variant<bool, SpeechFailure> needsInstallation(const SpeechModule& module) = 0;
    // Returns once the module's model is installed.
    virtual std::optional<SpeechFailure> downloadAndInstall(const SpeechModule& module, std::stop_token stop) = 0;
    virtual std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule& module) = 0;
    // The format the analyzer prefers for 16 kHz mono 16-bit input, or none.
    virtual std::optional<SpeechAudioFormat> bestAvailableAudioFormat(const SpeechModule& module) = 0;
    // A converter from 16 kHz mono 16-bit samples to the format, or none.
    virtual std::unique_ptr<SpeechAudioConverter> makeConverter(const SpeechAudioFormat& to) = 0;
    virtual std::variant<SpeechAudioFile, SpeechFailure> openAudioFile(const std::filesystem::path& path) = 0;

    // Whether a model of this recogniser was found on the machine or installed since it was made:
    // a recognition then no longer allows for a first download. Marked by the transcriber.
    bool modelReady() const { return modelReady_.load(); }
    void markModelReady() { modelReady_.store(true); }

private:
    std::atomic<bool> modelReady_{false};
};

// The desktop has no on-device speech recogniser: the system one reports itself unavailable
// (linux/UnavailableSpeechRecognizer.cpp).
std::shared_ptr<SpeechRecognizer> makeSystemSpeechRecognizer();

}  // namespace varnoli
