#pragma once
#include "tebrin/Dictation/Formatting/OnDeviceSlotAnswer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>

namespace varnoli {

class TranscriberProcess;

// The bundled model runtime (llama-server) as a process of its own, so that a model of a gigabyte
// never lives in the program's memory. It listens only on a Unix socket in a 0700 folder of this
// user, is started with a clean environment in its own folder, is started when first needed, and
// is stopped after an idle time or when the program ends.
class OnDeviceRuntime {
public:
    struct Options {
        std::string server;             // the llama-server program
        std::filesystem::path folder;   // the private folder that holds the socket
        int threads = 1;                // 0: chosen at each start by what the processors are free for
        int contextSize = 8192;         // tokens: a long Japanese dictation with the formatting instructions
        int batchSize = 256;            // prompt tokens read per step: a step reports its progress, which shows the runtime alive
        double loadSeconds = 120;       // a model that is not served by then failed to load
        double idleSeconds = 300;       // stopped after this long without a request
        double stopGraceSeconds = 3;    // SIGTERM, then SIGKILL after this long
        // A private folder where the runtime saves and restores what it read (none: it keeps nothing).
        std::filesystem::path savedStates;
    };
    // Where requests go, or why the model is not served. `loadFailed`: the runtime refused the model
    // file (it ended or hung while loading), as opposed to not starting at all.
    struct Start {
        std::optional<std::string> socket;
        std::string failure;
        bool loadFailed = false;
        uint64_t generation = 0;  // which process serves it, for discard()
        pid_t pid = 0;            // the process that must answer on the socket
        bool savesStates = false; // it was given the folder of saved states
    };

    explicit OnDeviceRuntime(Options options);
    ~OnDeviceRuntime();
    OnDeviceRuntime(const OnDeviceRuntime&) = delete;
    OnDeviceRuntime& operator=(const OnDeviceRuntime&) = delete;

    // Starts the runtime with the model unless it already serves that file, and blocks until it
    // answers or fails. Callers on several threads share one start.
    Start ensureRunning(const std::filesystem::path& model);
    // A request begins or ends: the idle time counts from the last end with none under way.
    void requestBegan();
    void requestEnded();
    // Ends the process of that start (after a request found it dead or hung), unless another has
    // taken its place; the next request starts it again.
    void discard(uint64_t generation);
    // Ends the process and the idle watch; at quit.
    void stop();
    // The running process's id; none when none runs (for tests and the log).
    std::optional<pid_t> pid() const;
    int requestsUnderWay() const;
    const Options& options() const { return options_; }

    // One of the slot actions ("save", "restore") of the runtime of `started` on the file `file` of
    // the folder of saved states: its answer, and whether it answered at all (else it ended, or sent
    // nothing for `seconds` and is hung). Counted as a request, so that the idle watch waits for it.
    std::pair<OnDeviceSlotAnswer, bool> slotAction(const Start& started, const std::string& action, const std::string& file,
                                                   double seconds);
    // Whether the runtime of that process answers GET /health on the socket within two seconds.
    static bool answers(const std::string& socket, pid_t pid);
    // The reason a runtime that ended while loading gave on its error output.
    static std::string loadFailureReason(const std::string& errorOutput);

private:
    Start startLocked(const std::filesystem::path& model, std::unique_lock<std::mutex>& guard);
    void endProcessLocked(std::unique_lock<std::mutex>& guard);
    void watchIdle();

    const Options options_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<TranscriberProcess> process_;
    std::filesystem::path model_;
    std::string socket_;
    uint64_t generation_ = 0;
    bool savesStates_ = false;
    bool starting_ = false;
    bool abortStart_ = false;
    bool quit_ = false;
    int requests_ = 0;
    std::chrono::steady_clock::time_point lastUse_ = std::chrono::steady_clock::now();
    std::thread idleWatch_;
};

}  // namespace varnoli
