#pragma once
#include "tebrin/Dictation/Recognition/WhisperHelperWire.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace varnoli {

class SerialQueue;
class TranscriberProcess;
enum class LogLevel;
namespace Transcriber {
class Cancellation;
}

// whisper between dictations: varnoli-app started again as a helper process that keeps the model
// loaded, so that a dictation pays no model load and the program's own memory stays small. It is
// started and given the model when a recording starts, listens only on a socket in a 0700 folder
// of this user that this program made and handed to it (and answers only this program), is ended
// by the kernel with the program, and is stopped after an idle time. A helper that ends or hangs
// during a transcription fails that one; the next request starts a fresh helper.
class WhisperHelper {
public:
    struct Options {
        std::string program;           // varnoli-app
        std::filesystem::path folder;  // the private folder that holds the socket
        double idleSeconds = 300;      // stopped after this long without a request
        double loadSeconds = 300;      // a model that is not loaded by then: the helper hangs
        double stopGraceSeconds = 2;   // SIGTERM, then SIGKILL after this long
        // Runs `stop` once `seconds` of idleness have passed: on the helper's own queue, unless a
        // test keeps the time itself.
        std::function<void(double seconds, std::function<void()> stop)> afterIdle = nullptr;
    };

    explicit WhisperHelper(Options options);
    ~WhisperHelper();
    WhisperHelper(const WhisperHelper&) = delete;
    WhisperHelper& operator=(const WhisperHelper&) = delete;

    // The program's helper: none unless this process is varnoli-app with the bundled whisper
    // library beside it.
    static std::shared_ptr<WhisperHelper> standard();

    // Starts the helper unless it runs and has it load the model, in the background.
    void prewarm(const std::string& model);
    // The transcript of a "transcribe" request, as whisper-cli writes it into its transcript file;
    // none when the helper declined it (whisper-cli is to run). Throws TranscriberError: exited
    // for a run whisper-cli would have failed, modelRefused for a helper that ended while it loaded
    // the model, helperEnded for one that ended during the recognition, timedOut after
    // `deadlineSeconds` (the helper is ended), cancelled.
    std::optional<std::string> transcribe(const WhisperHelperWire::Request& request, double deadlineSeconds,
                                          const std::shared_ptr<Transcriber::Cancellation>& cancellation);
    // Ends the helper; at quit and in tests.
    void stop();
    // Waits until the queued prewarms are over; for tests.
    void settle();

    std::optional<pid_t> pid() const;
    std::filesystem::path socketPath() const { return options_.folder / "whisper.sock"; }
    uint64_t starts() const;  // helpers started so far
    int awaitingReplies() const;  // requests the helper has been sent and has not answered yet

private:
    struct Running {
        std::shared_ptr<TranscriberProcess> process;
        uint64_t generation = 0;
        std::optional<std::string> model = std::nullopt;  // loaded, as its last answer showed
    };
    struct Exchange;

    std::optional<Running> ensureRunning();
    Exchange exchange(const WhisperHelperWire::Request& request, double deadlineSeconds,
                      const std::shared_ptr<Transcriber::Cancellation>& cancellation);
    bool hasLoaded(const std::string& model) const;
    // What a transcription makes of an exchange that gave no text: none (whisper-cli is to run), or
    // the TranscriberError thrown.
    static std::optional<std::string> withoutText(const Exchange& exchange, double deadlineSeconds);
    void end(uint64_t generation, const std::string& why, LogLevel level);
    void requestEnded();

    const Options options_;
    mutable std::mutex lock_;
    std::optional<Running> running_;
    uint64_t generation_ = 0;
    uint64_t idleGeneration_ = 0;  // a scheduled idle stop runs only while this is unchanged
    int requests_ = 0;
    int awaiting_ = 0;
    std::unique_ptr<SerialQueue> queue_;  // prewarms and idle stops; last: stopped first
};

}  // namespace varnoli
