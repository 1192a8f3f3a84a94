#pragma once
#include "Platform/LanguageModel.h"
#include "tebrin/Dictation/Formatting/OnDeviceBudget.h"
#include "tebrin/Dictation/Formatting/OnDeviceRuntime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace varnoli {

// The on-device language model of this desktop: a GGUF model file on this computer, answered by
// the bundled runtime over its private socket with the program's OpenAI-compatible request. Its
// availability is the file's (missing, downloading, refused) and the computer's (runtime installed,
// processor it has code for).
class OnDeviceLanguageModel final : public LanguageModel {
public:
    struct Options {
        std::function<std::string()> modelFile;  // the file to run, read at each use
        std::optional<std::string> server;       // the bundled runtime; none when it is not installed
        bool processorSupported = true;
        std::filesystem::path runtimeFolder;
        // Where the runtime keeps what it read of each request kind's instructions for its next start
        // (none: it reads them again after each start).
        std::filesystem::path savedStates;
        int threads = 1;  // 0: chosen at each start of the runtime
        double loadSeconds = 120;
        double idleSeconds = 300;
        double hungSeconds = OnDeviceBudget::hungSeconds;  // a request without a byte for this long failed
    };
    // The process's model: the `local_model` setting, the bundled runtime, a private folder in the
    // runtime folder, the threads whisper-cli is given.
    static std::shared_ptr<OnDeviceLanguageModel> makeDefault();
    explicit OnDeviceLanguageModel(Options options);
    ~OnDeviceLanguageModel() override;

    LanguageModelAvailability availability() override;
    std::string failureReason() override;
    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) override;
    void unload() override;

    // Whether the processor runs the runtime's CPU code (AVX2, FMA and F16C, with the system's
    // support for the wide registers).
    static bool processorSupported();
    // The runtime, for tests that watch its process.
    OnDeviceRuntime& runtime();
    // How many requests and read-aheads reported the runtime's timings, and the last one's.
    std::pair<uint64_t, std::optional<OnDeviceBudget::Timings>> lastTimings() const;

    struct Core;  // shared with the requests under way

private:
    std::shared_ptr<Core> core_;
};

}  // namespace varnoli
