#include "tebrin/Dictation/Formatting/OnDeviceLanguageModel.h"

#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Dictation/Formatting/FormatHTTP.h"
#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Formatting/OnDeviceSavedStates.h"
#include "tebrin/Dictation/Formatting/OnDeviceStream.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <variant>
#include <vector>

namespace varnoli {

// What tells one model file from another, or the same file after it changed.
struct ModelFileIdentity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNanoseconds = 0;
    friend bool operator==(const ModelFileIdentity&, const ModelFileIdentity&) = default;
};

namespace {

// None when nothing is at the path.
std::optional<ModelFileIdentity> identifyModelFile(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return ModelFileIdentity{path};  // unreadable: the check says why
    }
    return ModelFileIdentity{path, info.st_dev, info.st_ino, info.st_size,
                        int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string outcomeReasonText(const FormatOutcome& outcome) {
    if (const auto* fallback = std::get_if<FormatOutcome::Fallback>(&outcome.value)) return fallback->reason.logged;
    if (const auto* loud = std::get_if<FormatOutcome::FallbackLoud>(&outcome.value)) return loud->reason.logged;
    return "the runtime answered nothing usable";
}

LanguageModelError otherModelError(std::string description) { return {LanguageModelErrorKind::other, std::move(description)}; }

std::string timingsNote(const OnDeviceBudget::Timings& timings) {
    char note[160];
    std::snprintf(note, sizeof note, "read %lld prompt tokens in %.0f ms (%lld cached), wrote %lld in %.0f ms",
                  static_cast<long long>(timings.promptTokens), timings.promptMs, static_cast<long long>(timings.cachedTokens),
                  static_cast<long long>(timings.answerTokens), timings.answerMs);
    return note;
}

// Saved readings kept: each request kind's in use (formatting, voice edit, a translation or two),
// and room for a changed prompt before the oldest goes. Each is 20-80 MB on the default model.
constexpr size_t savedStatesKept = 6;

// A request kind's reading for this model file, runtime and instructions; none when nothing may be kept.
std::optional<std::string> savedStateName(const ModelFileIdentity& model, const std::string& server, const std::string& instructions) {
    struct stat info{};
    if (::stat(server.c_str(), &info) != 0) return std::nullopt;
    const std::string identity = model.path + '\n' + std::to_string(model.device) + ':' + std::to_string(model.inode) + ':' +
                                 std::to_string(model.size) + ':' + std::to_string(model.modifiedNanoseconds) + '\n' + server +
                                 '\n' + std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '\n' + instructions;
    return OnDeviceSavedStates::fileName(identity);
}

}  // namespace

struct OnDeviceLanguageModel::Core {
    Options options;
    OnDeviceRuntime runtime;
    std::mutex lock;
    std::optional<ModelFileIdentity> checked;           // the last file checked, and what the check found
    std::optional<std::string> checkProblem;
    std::optional<ModelFileIdentity> refused;           // a file the runtime could not load, and why
    std::string refusedReason;
    std::string failure;                           // the reason of the last failedToLoad
    OnDeviceBudget::Speeds measuredSpeeds;         // this computer's, from the runtime's timings
    std::optional<OnDeviceBudget::Timings> lastTimings;
    uint64_t timedRequests = 0;
    uint64_t readGeneration = 0;                   // the runtime that read these instructions
    std::vector<size_t> readInstructions;
    size_t inSlot = 0;                             // the instructions the runtime read last
    std::mutex turnLock;                           // the runtime serves one request at a time
    std::condition_variable turnFreed;
    bool serving = false;

    Core(Options given, OnDeviceRuntime::Options runtimeOptions)
        : options(std::move(given)), runtime(std::move(runtimeOptions)) {}

    // None when the file can be handed to the runtime; the check is repeated only when it changed.
    std::optional<std::string> fileProblem(const ModelFileIdentity& identity) {
        {
            std::lock_guard guard(lock);
            if (checked == identity) return checkProblem;
        }
        auto problem = GgufFile::problem(identity.path);
        std::lock_guard guard(lock);
        checked = identity;
        checkProblem = problem;
        return problem;
    }

    LanguageModelAvailability availability() {
        if (!options.server || !options.processorSupported) return LanguageModelAvailability::unsupported;
        const std::string path = options.modelFile();
        const auto identity = identifyModelFile(path);
        if (!identity) {
            // Downloading while some download writes the file; a partial file a cancel or a quit left
            // behind is only a download to resume.
            return ModelStore::downloadRunning(path) ? LanguageModelAvailability::downloading
                                                     : LanguageModelAvailability::notDownloaded;
        }
        std::optional<std::string> problem = fileProblem(*identity);
        std::lock_guard guard(lock);
        if (!problem && refused == *identity) problem = refusedReason;
        if (!problem) return LanguageModelAvailability::available;
        failure = *problem;
        return LanguageModelAvailability::failedToLoad;
    }

    // The runtime serving the model file, started when needed; a refused file is remembered until it changes.
    OnDeviceRuntime::Start start() {
        if (!options.server) return {std::nullopt, "the on-device model's runtime is not installed"};
        const std::string path = options.modelFile();
        const auto identity = identifyModelFile(path);
        if (!identity) return {std::nullopt, path + " does not exist", true};
        if (auto problem = fileProblem(*identity)) return {std::nullopt, *problem, true};
        OnDeviceRuntime::Start started = runtime.ensureRunning(path);
        if (started.loadFailed) {
            std::lock_guard guard(lock);
            refused = identity;
            refusedReason = started.failure;
        }
        return started;
    }

    // The runtime serves one request at a time: a request waits here for the one before it (a
    // reading ahead of the instructions, most often), so that its time and its silence count from
    // when the runtime takes it, not from a queue inside the runtime. False when cancelled first.
    bool takeTurn(const Transcriber::Cancellation& cancellation) {
        std::unique_lock guard(turnLock);
        while (serving) {
            if (cancellation.isCancelled()) return false;
            turnFreed.wait_for(guard, std::chrono::milliseconds(50));
        }
        serving = true;
        return true;
    }
    void endTurn() {
        {
            std::lock_guard guard(turnLock);
            serving = false;
        }
        turnFreed.notify_all();
    }

    // Sends one chat request to the runtime in its turn and reads its streamed answer. The time
    // counts from here, once the runtime is ready; a runtime that sends nothing for `hungSeconds`,
    // not even the progress of reading the prompt, is hung. A reading ahead of instructions the
    // runtime has read already sends nothing.
    std::variant<OnDeviceStream, LanguageModelError> send(const std::string& instructions, const std::string& prompt,
                                                          double temperature, int64_t answerTokens, double floorSeconds,
                                                          const std::shared_ptr<Transcriber::Cancellation>& cancellation,
                                                          bool readAhead = false) {
        if (!takeTurn(*cancellation)) return otherModelError("cancelled while an earlier request was served");
        struct EndsTurn {
            Core& core;
            ~EndsTurn() { core.endTurn(); }
        } endsTurn{*this};
        // The runtime of this moment: the request before may have found the last one hung.
        OnDeviceRuntime::Start started = start();
        if (!started.socket) return otherModelError(started.failure);
        bool readBefore = hasRead(started.generation, instructions);
        if (readAhead && readBefore) return OnDeviceStream{};
        // Instructions not read yet may have been saved by an earlier runtime; a reading ahead saves them.
        const std::optional<std::string> saved = !readBefore && started.savesStates ? savedState(instructions) : std::nullopt;
        if (saved) {
            const Restored restored = restore(started, instructions, *saved);
            readBefore = restored == Restored::yes;
            if (restored == Restored::runtimeLost) {
                // A saved reading that ended or hung the runtime: the instructions are read afresh.
                runtime.discard(started.generation);
                started = start();
                if (!started.socket) return otherModelError(started.failure);
            }
        }
        if (readAhead && readBefore) return OnDeviceStream{};
        const size_t unread = OnDeviceBudget::estimatedTokens(prompt) + (readBefore ? 0 : OnDeviceBudget::estimatedTokens(instructions));
        const double seconds = OnDeviceBudget::deadlineSeconds(speeds(), unread, answerTokens, floorSeconds);
        const nlohmann::json body = {
            {"messages", nlohmann::json::array({{{"role", "system"}, {"content", instructions}},
                                                {{"role", "user"}, {"content", prompt}}})},
            {"temperature", temperature},
            {"max_tokens", answerTokens},
            {"cache_prompt", true},
            {"stream", true},
            {"return_progress", true}};
        FormatHTTP::Request request;
        request.url = "http://localhost/v1/chat/completions";
        request.unixSocket = *started.socket;
        request.unixSocketPeer = started.pid;
        request.idleSeconds = options.hungSeconds;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const auto began = std::chrono::steady_clock::now();
        runtime.requestBegan();
        FormatHTTP::Attempt attempt = FormatHTTP::send(request, seconds, "on-device model", "on-device", cancellation);
        runtime.requestEnded();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (const auto* ok = std::get_if<FormatHTTP::Ok>(&attempt)) {
            OnDeviceStream stream = OnDeviceStream::read(ok->body);
            if (stream.error) {
                if (stream.error->find("context") != std::string::npos)
                    return LanguageModelError{LanguageModelErrorKind::exceededContextWindowSize, *stream.error};
                return otherModelError(*stream.error);
            }
            // Only a reading ahead is saved: a request's state holds the user's text.
            if (readAhead && saved) save(started, *saved);
            if (stream.timings) measure(started.generation, instructions, *stream.timings);
            return stream;
        }
        const FormatHTTP::Failure& failed = std::holds_alternative<FormatHTTP::Fatal>(attempt)
                                                ? std::get<FormatHTTP::Fatal>(attempt).failure
                                                : std::get<FormatHTTP::Retryable>(attempt).failure;
        // No answer at all: the runtime ended or hangs. A cancelled request says nothing of it,
        // unless the runtime no longer answers either. Either way the next request starts afresh.
        const bool cancelled = cancellation->isCancelled();
        if ((!cancelled && !failed.status) || (cancelled && !OnDeviceRuntime::answers(*started.socket, started.pid)))
            runtime.discard(started.generation);
        if (failed.status == 400 && failed.message && failed.message->find("context") != std::string::npos)
            return LanguageModelError{LanguageModelErrorKind::exceededContextWindowSize, *failed.message};
        if (!cancelled && failed.reason.key == "dictation.error.request.timedOut") {
            if (elapsed >= seconds) return LanguageModelError{LanguageModelErrorKind::timedOut, failed.reason.logged, seconds};
            char silence[64];
            std::snprintf(silence, sizeof silence, "the runtime stopped answering (nothing for %.0f s)", options.hungSeconds);
            return otherModelError(silence);
        }
        return otherModelError(failed.reason.logged);
    }

    LanguageModelAnswer answer(const std::string& instructions, const std::string& prompt, double temperature,
                               double floorSeconds, const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
        const int64_t answerTokens = OnDeviceBudget::answerTokenLimit(prompt);
        auto sent = send(instructions, prompt, temperature, answerTokens, floorSeconds, cancellation);
        if (auto* error = std::get_if<LanguageModelError>(&sent)) return std::move(*error);
        const OnDeviceStream& stream = std::get<OnDeviceStream>(sent);
        if (stream.timings) appLog().log(LogLevel::info, "on-device model: " + timingsNote(*stream.timings));
        const OpenAIClient::Answer answered = OpenAIClient::answerOf(stream.asCompletionBody(), answerTokens);
        if (const std::string* text = answered.outcome.formattedText()) return *text;
        return otherModelError(outcomeReasonText(answered.outcome));
    }

    // Has the runtime read the fixed part of a request (the instructions, and the prompt's prefix)
    // while the user still speaks, so that the request itself reads only the user's text.
    void prefill(const std::string& instructions, const std::string& promptPrefix) {
        auto sent = send(instructions, promptPrefix, 0, 1, options.hungSeconds,
                         std::make_shared<Transcriber::Cancellation>(), true);
        if (const auto* error = std::get_if<LanguageModelError>(&sent)) {
            appLog().log(LogLevel::warn, "on-device model: reading the instructions ahead failed: " + error->description);
            return;
        }
        if (const auto& timings = std::get<OnDeviceStream>(sent).timings)
            appLog().log(LogLevel::info, "on-device model: instructions read ahead, " + timingsNote(*timings));
    }

    // The name of the saved reading of these instructions by the runtime of this moment's model file.
    std::optional<std::string> savedState(const std::string& instructions) {
        const auto identity = identifyModelFile(options.modelFile());
        if (!identity) return std::nullopt;
        return savedStateName(*identity, *options.server, instructions);
    }

    enum class Restored { yes, no, runtimeLost };

    // Has the runtime take up the reading an earlier runtime saved, so that these instructions need
    // not be read. A saved reading that does not restore (of an older runtime, or damaged) is
    // removed; the instructions are read and saved again.
    Restored restore(const OnDeviceRuntime::Start& started, const std::string& instructions, const std::string& file) {
        if (!OnDeviceSavedStates::present(options.savedStates, file)) return Restored::no;
        const auto [restored, answered] = runtime.slotAction(started, "restore", file, options.hungSeconds);
        if (restored.error) {
            OnDeviceSavedStates::remove(options.savedStates, file);
            appLog().log(LogLevel::warn, "on-device model: the saved reading of the instructions did not restore: " + *restored.error);
            return answered ? Restored::no : Restored::runtimeLost;
        }
        OnDeviceSavedStates::touch(options.savedStates, file);
        char note[96];
        std::snprintf(note, sizeof note, "instructions restored, %lld tokens in %.0f ms", static_cast<long long>(restored.tokens),
                      restored.milliseconds);
        appLog().log(LogLevel::info, std::string("on-device model: ") + note);
        const size_t key = std::hash<std::string>{}(instructions);
        std::lock_guard guard(lock);
        // The runtime's one slot now holds these; what it held before may be gone with it.
        if (readGeneration != started.generation) readInstructions.clear();
        readGeneration = started.generation;
        std::erase(readInstructions, inSlot);
        if (std::ranges::find(readInstructions, key) == readInstructions.end()) readInstructions.push_back(key);
        inSlot = key;
        return Restored::yes;
    }

    // Has the runtime save what it just read ahead, for its next start. It writes a file of its own
    // name first, which takes the saved reading's name only once it is whole: a full disk or a
    // runtime ended mid-way leaves no damaged reading behind. A failure costs only time.
    void save(const OnDeviceRuntime::Start& started, const std::string& file) {
        const std::string partial = OnDeviceSavedStates::partialName(file);
        OnDeviceSavedStates::remove(options.savedStates, partial);
        const auto [saved, answered] = runtime.slotAction(started, "save", partial, options.hungSeconds);
        std::optional<std::string> failure = saved.error;
        if (!failure && !OnDeviceSavedStates::complete(options.savedStates, partial, saved.bytes))
            failure = "the file is not the size the runtime wrote";
        if (!failure && !OnDeviceSavedStates::rename(options.savedStates, partial, file)) failure = "it could not be given its name";
        if (failure) {
            if (!answered) runtime.discard(started.generation);
            OnDeviceSavedStates::remove(options.savedStates, partial);
            appLog().log(LogLevel::warn, "on-device model: the reading of the instructions could not be saved: " + *failure);
            return;
        }
        OnDeviceSavedStates::keepNewest(options.savedStates, savedStatesKept);
        char note[96];
        std::snprintf(note, sizeof note, "instructions saved for the next start, %lld tokens, %.0f MB",
                      static_cast<long long>(saved.tokens), double(saved.bytes) / 1e6);
        appLog().log(LogLevel::info, std::string("on-device model: ") + note);
    }

    bool hasRead(uint64_t generation, const std::string& instructions) {
        std::lock_guard guard(lock);
        return readGeneration == generation && std::ranges::find(readInstructions, std::hash<std::string>{}(instructions)) != readInstructions.end();
    }

    OnDeviceBudget::Speeds speeds() {
        std::lock_guard guard(lock);
        return measuredSpeeds;
    }

    void measure(uint64_t generation, const std::string& instructions, const OnDeviceBudget::Timings& timings) {
        std::lock_guard guard(lock);
        measuredSpeeds = OnDeviceBudget::measured(measuredSpeeds, timings);
        lastTimings = timings;
        ++timedRequests;
        if (readGeneration != generation) readInstructions.clear();
        readGeneration = generation;
        // The runtime keeps the prompts of a few request kinds; more than these are a changed prompt file.
        if (readInstructions.size() >= 8) readInstructions.clear();
        const size_t key = std::hash<std::string>{}(instructions);
        if (std::ranges::find(readInstructions, key) == readInstructions.end()) readInstructions.push_back(key);
        inSlot = key;
    }
};

namespace {

// One request at a time, on a thread of its own; cancel() stops its transfer at once.
class OnDeviceSession final : public LanguageModelSession {
public:
    OnDeviceSession(std::shared_ptr<OnDeviceLanguageModel::Core> core, std::string instructions)
        : core_(std::move(core)), instructions_(std::move(instructions)) {}

    // Loads the model and has it read the instructions and the prompt's fixed start while the user
    // still speaks; the user's text is only known later.
    void prewarm(const std::string& promptPrefix) override {
        std::thread([core = core_, instructions = instructions_, promptPrefix] { core->prefill(instructions, promptPrefix); }).detach();
    }
    bool keepsTimeLimit(double seconds) override {
        limit_ = seconds;
        return true;
    }
    void respond(const std::string& prompt, double temperature, std::function<void(LanguageModelAnswer)> done) override {
        std::thread([core = core_, cancellation = cancellation_, instructions = instructions_, prompt, temperature,
                     limit = limit_, done = std::move(done)] {
            LanguageModelAnswer answer = core->answer(instructions, prompt, temperature, limit, cancellation);
            if (!cancellation->isCancelled()) done(std::move(answer));
        }).detach();
    }
    void cancel() override { cancellation_->cancel(); }

private:
    std::shared_ptr<OnDeviceLanguageModel::Core> core_;
    std::string instructions_;
    double limit_ = 10;
    std::shared_ptr<Transcriber::Cancellation> cancellation_ = std::make_shared<Transcriber::Cancellation>();
};

}  // namespace

OnDeviceLanguageModel::OnDeviceLanguageModel(Options options) {
    OnDeviceRuntime::Options runtime;
    runtime.server = options.server.value_or("");
    runtime.folder = options.runtimeFolder;
    runtime.threads = options.threads;
    runtime.loadSeconds = options.loadSeconds;
    runtime.idleSeconds = options.idleSeconds;
    runtime.savedStates = options.savedStates;
    core_ = std::make_shared<Core>(std::move(options), std::move(runtime));
}

OnDeviceLanguageModel::~OnDeviceLanguageModel() = default;

std::shared_ptr<OnDeviceLanguageModel> OnDeviceLanguageModel::makeDefault() {
    Options options;
    options.modelFile = [] { return ModelStore::modelFile(Config::current().localModel); };
    options.server = Paths::bundledLlamaServer();
    options.processorSupported = processorSupported();
    const std::filesystem::path own = PrivateFiles::ownDirectoryIn(xdg::temporaryDir(), "varnoli");
    options.runtimeFolder = own.empty() ? std::filesystem::path() : own / "llama";
    options.savedStates = xdg::cacheHome() / "varnoli" / "model-states";
    // As whisper: one thread per physical core it may use that other programs leave free, at most
    // four, chosen when the runtime starts.
    options.threads = 0;
    return std::make_shared<OnDeviceLanguageModel>(std::move(options));
}

LanguageModelAvailability OnDeviceLanguageModel::availability() { return core_->availability(); }

std::string OnDeviceLanguageModel::failureReason() {
    std::lock_guard guard(core_->lock);
    return core_->failure;
}

std::shared_ptr<LanguageModelSession> OnDeviceLanguageModel::makeSession(const std::string& instructions) {
    if (!core_->options.server || !core_->options.processorSupported) return nullptr;
    return std::make_shared<OnDeviceSession>(core_, instructions);
}

void OnDeviceLanguageModel::unload() { core_->runtime.stop(); }

OnDeviceRuntime& OnDeviceLanguageModel::runtime() { return core_->runtime; }

std::pair<uint64_t, std::optional<OnDeviceBudget::Timings>> OnDeviceLanguageModel::lastTimings() const {
    std::lock_guard guard(core_->lock);
    return {core_->timedRequests, core_->lastTimings};
}

bool OnDeviceLanguageModel::processorSupported() {
#if !defined(__x86_64__)
    return false;  // the runtime is built with x86-64 code only
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool fma = c & (1u << 12), f16c = c & (1u << 29), osxsave = c & (1u << 27), avx = c & (1u << 28);
    if (!fma || !f16c || !osxsave || !avx) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6) != 0x6) return false;  // the system saves the wide registers
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return b & (1u << 5);  // AVX2
#endif
}

}  // namespace varnoli
