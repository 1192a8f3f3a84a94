#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnoli {

class SerialQueue;

// Why an in-process whisper run gave no text; description() is what the log shows.
struct ResidentWhisperError {
    enum class Kind { library, failed, model, aborted };
    Kind kind = Kind::model;
    std::string message;  // of library
    int32_t result = 0;   // of failed: what whisper_full returned
    static ResidentWhisperError library(std::string why) { return {Kind::library, std::move(why), 0}; }
    std::string description() const;
};

// One byte that a run polls to stop early; set from any thread, only its change to true matters.
class WhisperAbortFlag {
public:
    void raise() { flag_->store(true); }
    bool isRaised() const { return flag_->load(); }
    // The address handed to the library's abort callback.
    std::atomic<bool>* pointer() const { return flag_.get(); }

private:
    std::unique_ptr<std::atomic<bool>> flag_ = std::make_unique<std::atomic<bool>>(false);
};

using WhisperHearing = std::variant<std::string, ResidentWhisperError>;

// An in-process whisper engine: load a model, transcribe 16 kHz mono samples, free the model.
class ResidentWhisperBackend {
public:
    virtual ~ResidentWhisperBackend() = default;
    // Loads the model; the caller frees a loaded one first.
    virtual std::optional<ResidentWhisperError> load(const std::string& model) = 0;
    virtual WhisperHearing transcribe(const std::vector<float>& samples, const std::optional<std::string>& vadModel,
                                      std::optional<int> speechPadMs, const WhisperAbortFlag& abort) = 0;
    virtual void unload() = 0;
};

// One whisper model kept loaded in this process for the question recheck: loaded ahead of use at
// recording start, published to waiting hearings, released after `idleSeconds` without use and at
// quit. A model that fails to load makes it unusable for the rest of the process; the recheck then
// runs whisper-cli. Every model operation runs on its own serial queue.
class ResidentWhisper {
public:
    struct Published {
        enum class Kind { loading, loaded, idle, unusable };
        Kind kind = Kind::idle;
        std::string model;  // of loading and loaded
        friend bool operator==(const Published&, const Published&) = default;
    };

    ResidentWhisper(std::unique_ptr<ResidentWhisperBackend> backend, double idleSeconds);
    ~ResidentWhisper();
    ResidentWhisper(const ResidentWhisper&) = delete;
    ResidentWhisper& operator=(const ResidentWhisper&) = delete;

    // The program's one instance, with the bundled library.
    static ResidentWhisper& shared();

    // Loads the model in the background unless it is loaded; returns at once.
    void preload(const std::string& model);
    // Runs on the queue and waits for it; none when the model cannot be loaded.
    std::optional<WhisperHearing> transcribe(const std::string& model, const std::vector<float>& samples,
                                             const std::optional<std::string>& vadModel,
                                             std::optional<int> speechPadMs, const WhisperAbortFlag& abort);
    // Frees the model on the queue, waiting at most `timeout` seconds for that.
    void releaseNow(double timeout);

    Published published() const;
    // Waits until `settled` holds for the published state or the time comes; the state then.
    Published waitFor(const std::function<bool(const Published&)>& settled,
                      std::chrono::steady_clock::time_point until) const;

private:
    bool ensureLoaded(const std::string& model);
    void scheduleRelease();
    void unload();
    void publish(Published state);

    std::unique_ptr<ResidentWhisperBackend> backend_;
    double idleSeconds_;
    std::optional<std::string> loadedModel_;
    bool unusable_ = false;
    uint64_t releaseGeneration_ = 0;  // a scheduled release runs only while this is unchanged
    int loads_ = 0, releases_ = 0;
    std::optional<int64_t> lastLoadMs_;
    mutable std::mutex statusLock_;
    mutable std::condition_variable status_;
    Published published_;
    std::unique_ptr<SerialQueue> queue_;  // last: stopped first, before the fields its work touches
};

}  // namespace varnoli
