#include "tebrin/Dictation/Formatting/OnDeviceRuntime.h"

#include "Platform/HttpsClient.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnoli {
namespace {

constexpr size_t maxRuntimeReason = 300;

// The runtime's data memory for the model at `model` with a context of `contextTokens` read
// `batchTokens` at a time: its weights, its cache of keys and values for the whole context (16-bit,
// per layer and key-value head), its compute buffers (the scores over the vocabulary for a batch,
// the attention over the context) and a gigabyte for the server itself, with an eighth of room. A
// model whose header states no shape is bounded by its size: half as much again and the gigabyte.
// A model that misleads the loader stops there instead of taking the computer's memory.
std::optional<int64_t> languageModelMemoryLimit(const std::filesystem::path& model, int contextTokens, int batchTokens) {
    std::error_code error;
    const auto size = std::filesystem::file_size(model, error);
    if (error) return std::nullopt;
    constexpr int64_t server = int64_t(1) << 30;
    const int64_t bytes = int64_t(std::min<uintmax_t>(size, uintmax_t(1) << 50));
    const std::optional<GgufFile::Layout> shape = GgufFile::layoutOf(model);
    if (!shape || !shape->layers || !shape->width || !shape->heads) return server + bytes / 2 * 3;
    const int64_t context = std::max(contextTokens, 1), batch = std::max(batchTokens, 1);
    const int64_t kvHeads = shape->kvHeads ? shape->kvHeads : shape->heads;
    const int64_t headWidth = shape->headWidth ? shape->headWidth : shape->width / shape->heads;
    const int64_t vocabulary = shape->vocabulary ? shape->vocabulary : 262144;
    const int64_t cache = 2 * shape->layers * context * kvHeads * headWidth * 2;
    const int64_t compute = 2 * batch * vocabulary * 4 + batch * context * shape->heads * 4 + 32 * batch * shape->width * 4;
    const int64_t need = server + bytes + cache + compute;
    return need + need / 8;
}

// A request to the runtime of that process at `path`, on its socket, to it alone.
https::Request runtimeRequest(const std::string& socket, pid_t pid, const std::string& path) {
    https::Request request;
    request.url = "http://localhost" + path;
    request.unixSocket = socket;
    request.unixSocketPeer = pid;
    request.connectTimeoutSeconds = 1;
    request.followRedirects = false;
    return request;
}

}  // namespace

bool OnDeviceRuntime::answers(const std::string& socket, pid_t pid) {
    https::Request request = runtimeRequest(socket, pid, "/health");
    request.resourceTimeoutSeconds = 2;
    request.maxBodyBytes = 4096;
    return https::fetch(request).status == 200;  // 503 while the model loads
}

std::pair<OnDeviceSlotAnswer, bool> OnDeviceRuntime::slotAction(const Start& started, const std::string& action,
                                                                const std::string& file, double seconds) {
    https::Request request = runtimeRequest(*started.socket, started.pid, "/slots/0?action=" + action);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"filename", file}}.dump();
    request.resourceTimeoutSeconds = seconds;  // the runtime sends nothing until it is done
    request.maxBodyBytes = 64 * 1024;
    requestBegan();
    const https::Response response = https::fetch(request);
    requestEnded();
    if (response.status) return {OnDeviceSlotAnswer::read(action, int(response.status), response.body), true};
    OnDeviceSlotAnswer lost;
    lost.error = "the runtime did not answer: " + response.transportError.value_or("no reason given");
    return {lost, false};
}

namespace {

std::string runtimeReasonLine(std::string text) {
    if (auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
    if (text.size() > maxRuntimeReason) text.resize(maxRuntimeReason);
    return text;
}

}  // namespace

std::string OnDeviceRuntime::loadFailureReason(const std::string& errorOutput) {
    constexpr std::string_view marker = "error loading model: ";
    if (auto at = errorOutput.rfind(marker); at != std::string::npos) {
        std::string reason = runtimeReasonLine(errorOutput.substr(at + marker.size()));
        constexpr std::string_view loader = "llama_model_loader: ";
        if (reason.starts_with(loader)) reason.erase(0, loader.size());
        if (!reason.empty()) return reason;
    }
    // Else the first error line: the runtime writes " E " before the text of each.
    for (size_t start = 0; start < errorOutput.size();) {
        const size_t end = std::min(errorOutput.find('\n', start), errorOutput.size());
        const std::string_view line(errorOutput.data() + start, end - start);
        if (auto at = line.find(" E "); at != std::string_view::npos) {
            std::string reason = runtimeReasonLine(std::string(line.substr(at + 3)));
            if (!reason.empty()) return reason;
        }
        start = end + 1;
    }
    return "the runtime ended while loading the model";
}

OnDeviceRuntime::OnDeviceRuntime(Options options) : options_(std::move(options)) {
    idleWatch_ = std::thread([this] { watchIdle(); });
}

OnDeviceRuntime::~OnDeviceRuntime() {
    stop();
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    idleWatch_.join();
}

OnDeviceRuntime::Start OnDeviceRuntime::ensureRunning(const std::filesystem::path& model) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !starting_; });
    lastUse_ = std::chrono::steady_clock::now();
    if (process_ && !process_->waitForEnd(0) && model_ == model)
        return {socket_, {}, false, generation_, process_->pid(), savesStates_};
    return startLocked(model, guard);
}

OnDeviceRuntime::Start OnDeviceRuntime::startLocked(const std::filesystem::path& model, std::unique_lock<std::mutex>& guard) {
    starting_ = true;
    struct Started {
        OnDeviceRuntime& runtime;
        ~Started() {
            runtime.starting_ = false;
            runtime.changed_.notify_all();
        }
    } started{*this};  // declared after the lock is held, so it runs under it
    if (process_) endProcessLocked(guard);

    if (!PrivateFiles::ensureOwnDirectory(options_.folder))
        return {std::nullopt, "no private folder for the runtime at " + options_.folder.string()};
    const std::string socket = (options_.folder / "llama.sock").string();
    if (socket.size() >= sizeof(sockaddr_un{}.sun_path)) return {std::nullopt, "the runtime's socket path is too long: " + socket};
    ::unlink(socket.c_str());  // the runtime cannot bind while a stale socket is there

    // Nothing of the user's environment reaches the runtime: it reads most options from variables.
    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "GGML_NO_BACKTRACE=1"};
    // Chosen now, not when the program started: on a busy machine four threads write a token many
    // times slower than two.
    const int threads = options_.threads > 0 ? options_.threads : Transcriber::threadCount();
    std::vector<std::string> arguments = {
        "-m", model.string(), "--host", socket, "--no-ui", "--no-slots", "--offline", "-np", "1",
        "-t", std::to_string(threads), "-c", std::to_string(options_.contextSize),
        "-b", std::to_string(options_.batchSize), "-ub", std::to_string(options_.batchSize),
        // No keep-alive pings: a stream's silence is how a hung runtime is told from a slow one.
        "--sse-ping-interval", "-1"};
    // Without the folder the runtime only reads everything again after each start.
    const bool savesStates = !options_.savedStates.empty() && PrivateFiles::ensureOwnDirectory(options_.savedStates);
    if (savesStates) arguments.insert(arguments.end(), {"--slot-save-path", options_.savedStates.string()});
    std::string launchError;
    // Ended by the kernel with the program, so that a crashed program leaves no model in memory;
    // bounded by the model's size, so that a model that misleads the loader cannot take it all.
    auto process = TranscriberProcess::launch(options_.server, arguments, launchError,
                                              {.environment = environment, .endsWithThisProgram = true,
                                               .memoryLimitBytes = languageModelMemoryLimit(model, options_.contextSize, options_.batchSize)});
    if (!process) return {std::nullopt, "the runtime could not be started: " + launchError};
    process_ = process;
    model_ = model;
    socket_ = socket;
    savesStates_ = savesStates;
    const uint64_t generation = ++generation_;
    appLog().log(LogLevel::info, "on-device model: runtime started (pid " + std::to_string(process->pid()) + ")");

    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(options_.loadSeconds));
    for (;;) {
        guard.unlock();
        const bool ended = process->waitForEnd(0.025);
        const bool ready = !ended && answers(socket, process->pid());
        guard.lock();
        if (ready) break;
        if (ended || abortStart_) {
            const std::string reason = abortStart_ ? "the runtime was stopped while loading"
                                                   : loadFailureReason(process->errorOutput());
            if (!ended) endProcessLocked(guard);
            process_.reset();
            appLog().log(LogLevel::warn, "on-device model: the runtime could not load " + model.filename().string() + ": " + reason);
            return {std::nullopt, reason, !abortStart_};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            endProcessLocked(guard);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f", options_.loadSeconds);
            const std::string reason = std::string("the runtime did not finish loading the model within ") + seconds + " seconds";
            appLog().log(LogLevel::warn, "on-device model: " + reason);
            return {std::nullopt, reason, true};
        }
    }
    ::chmod(socket.c_str(), 0600);  // the folder already keeps others out
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    appLog().log(LogLevel::info, "on-device model: runtime ready in " + std::to_string(static_cast<long long>(ms)) + " ms");
    lastUse_ = std::chrono::steady_clock::now();
    changed_.notify_all();  // the idle watch now has a process to watch
    return {socket, {}, false, generation, process->pid(), savesStates};
}

void OnDeviceRuntime::endProcessLocked(std::unique_lock<std::mutex>& guard) {
    std::shared_ptr<TranscriberProcess> process = std::move(process_);
    if (!process) return;
    // The runtime leaves its socket behind. Removed now, under the lock, so that it can never take
    // away the socket of a runtime started while this one ends.
    ::unlink(socket_.c_str());
    guard.unlock();
    process->terminate();
    if (!process->waitForEnd(options_.stopGraceSeconds)) {
        process->kill();
        process->waitForEnd(5);
    }
    guard.lock();
}

void OnDeviceRuntime::requestBegan() {
    std::lock_guard guard(lock_);
    ++requests_;
    lastUse_ = std::chrono::steady_clock::now();
}

void OnDeviceRuntime::requestEnded() {
    {
        std::lock_guard guard(lock_);
        if (requests_ > 0) --requests_;
        lastUse_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

void OnDeviceRuntime::discard(uint64_t generation) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !starting_; });
    if (generation != generation_ || !process_) return;
    appLog().log(LogLevel::warn, "on-device model: runtime ended after a failed request");
    endProcessLocked(guard);
}

void OnDeviceRuntime::stop() {
    std::unique_lock guard(lock_);
    abortStart_ = true;
    changed_.wait(guard, [&] { return !starting_; });
    abortStart_ = false;
    if (!process_) return;
    appLog().log(LogLevel::info, "on-device model: runtime stopped");
    endProcessLocked(guard);
}

std::optional<pid_t> OnDeviceRuntime::pid() const {
    std::lock_guard guard(lock_);
    if (!process_ || process_->waitForEnd(0)) return std::nullopt;
    return process_->pid();
}

int OnDeviceRuntime::requestsUnderWay() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void OnDeviceRuntime::watchIdle() {
    std::unique_lock guard(lock_);
    const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(options_.idleSeconds));
    while (!quit_) {
        if (!process_ || starting_ || requests_ > 0) {
            changed_.wait(guard);
            continue;
        }
        const auto due = lastUse_ + idle;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(guard, due);
            continue;
        }
        appLog().log(LogLevel::info, "on-device model: runtime stopped after being idle");
        endProcessLocked(guard);
    }
}

}  // namespace varnoli
