#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

class MainQueue;
class SerialQueue;
class TranscriberProcess;
struct Config;

// What the final recognition waits on after the live preview stopped: the end of the preview's last
// whisper-cli process. No group: nothing to wait for.
struct PreviewShutdown {
    std::optional<std::shared_future<void>> group;
    void wait() const {
        if (group) group->wait();
    }
    // True when it ended within the timeout.
    bool wait(std::chrono::milliseconds timeout) const {
        return !group || group->wait_for(timeout) == std::future_status::ready;
    }
};

// A repeating tick: `fire` runs on `queue` every `interval` seconds, the first time one interval
// from now, until the returned function is called.
using PreviewTicks =
    std::function<std::function<void()>(SerialQueue& queue, double interval, std::function<void()> fire)>;
PreviewTicks dispatchTicks();  // the queue's own delayed work

// The whisper engine of the live preview: every 2 seconds it has the recorder write a snapshot of
// everything captured so far, runs whisper-cli with the preview model over the last 6 seconds of it,
// cleans the text, drops known hallucinations and publishes it on the main thread. At most one tick
// runs at a time; a tick that comes while one runs is dropped.
class PreviewTranscriber {
public:
    // The phrases whisper writes over silence or noise, which count as no speech.
    struct Hallucination {
        enum class Match { exact, prefix };
        std::string phrase;
        Match match = Match::exact;
    };
    static const std::vector<Hallucination>& knownHallucinations();
    // True when the text, trimmed of white space and the marks 。、!?.,♪「」 and lower-cased, is one of
    // the known phrases (or starts with a prefix row's phrase).
    static bool isKnownHallucination(std::string_view text);
    // The lines of the text but those that are known hallucinations, joined by "\n"; blank lines go.
    static std::string stripKnownHallucinations(std::string_view text);

    static constexpr double interval = 2.0;         // seconds between ticks
    static constexpr size_t windowSeconds = 6;      // whisper-cli sees at most this much audio
    static constexpr double minimumSeconds = 1.0;   // less audio than this is not transcribed

    // Writes every sample captured so far to the path as a WAV file; the frames written, or none.
    using Snapshot = std::function<std::optional<size_t>(const std::filesystem::path&)>;

    PreviewTranscriber(MainQueue& mainQueue, PreviewTicks ticks = dispatchTicks());
    ~PreviewTranscriber();  // stops, and waits for a tick in flight to end
    PreviewTranscriber(const PreviewTranscriber&) = delete;
    PreviewTranscriber& operator=(const PreviewTranscriber&) = delete;

    // Set before start; receives each published text on the main thread.
    std::function<void(const std::string&)> onUpdate;
    // How long one whisper-cli run may take before it is terminated; tests shorten it.
    double runDeadline = 6.0;
    // Whether a whisper-cli reads its prompt from a file (the bundled one does); asked at start.
    std::function<bool(const std::string& program)> readsPromptFile;

    // False, with a WARN line, when there is no whisper-cli or no preview model. A preview model
    // that the check refuses ends the preview soon after, with a WARN line.
    bool start(const Config& config, const std::string& vocab, Snapshot snapshot, std::function<bool()> hasSpokenYet);
    // Never blocks: a whisper-cli run in flight is ended on the termination queue.
    PreviewShutdown stop();
    bool isRunning();
    // Returns once the tick in flight, if any, has ended.
    void waitForTick();

    // The timer's event, on the timer queue.
    void fire();
    // One tick, on the work queue.
    void runTick();
    std::optional<std::string> runWhisper(const std::filesystem::path& wav, const std::string& prefix,
                                          const std::filesystem::path& txtPath);
    // Writes the last 6 seconds of the snapshot to `to`; the seconds written, or none.
    static std::optional<double> writeWindow(const std::filesystem::path& snapshot, size_t frames,
                                             const std::filesystem::path& to);
    static std::vector<int16_t> frames(std::string_view bytes);  // 16-bit little-endian samples
    // SIGTERM, then SIGKILL after 1.0 s; gives up 0.3 s later.
    static void terminate(const std::shared_ptr<TranscriberProcess>& process);
    // True when the process still runs after `timeout` seconds.
    static bool waitForExit(const std::shared_ptr<TranscriberProcess>& process, double timeout);

private:
    void clear(const std::shared_ptr<TranscriberProcess>& process);
    // The answer of one model check, read on a thread of its own: a share that stopped answering
    // holds that thread only, and the work queue waits for the answer only until the preview stops.
    struct ModelVerdict {
        std::mutex lock;
        std::condition_variable changed;
        bool answered = false, abandoned = false;
        std::optional<std::string> refused;  // why the model is refused
    };
    // On the work queue: waits for the verdict of the preview started as `generation`, and ends the
    // preview if the model is refused.
    void checkModel(const std::string& model, int generation, ModelVerdict& verdict);

    MainQueue& mainQueue_;
    PreviewTicks ticks_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();  // posts to the main queue hold it weakly
    std::mutex lock_;
    std::function<void()> timer_;  // cancels the running preview's ticks
    bool ticking_ = false;
    std::optional<std::chrono::steady_clock::time_point> tickStartedAt_;
    bool stopped_ = true;
    std::shared_ptr<TranscriberProcess> currentProcess_;
    int generation_ = 0;
    std::string cliPath_, modelPath_, language_ = "ja", vocabPrompt_;
    bool readsPromptFile_ = false;
    Snapshot snapshot_;
    std::function<bool()> hasSpokenYet_;
    std::shared_ptr<ModelVerdict> verdict_;  // the check of the running preview's model, if any
    // Last: they end first, so work still queued never outlives the fields it uses.
    std::unique_ptr<SerialQueue> workQueue_, timerQueue_;
};

}  // namespace varnoli
