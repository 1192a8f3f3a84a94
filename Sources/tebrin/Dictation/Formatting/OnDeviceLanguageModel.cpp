#include "tebrin/Dictation/Formatting/OnDeviceLanguageModel.h"

#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Dictation/Formatting/FormatHTTP.h"
#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <mutex>
#include <sys/stat.h>
#include <thread>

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

constexpr int64_t onDeviceMaxAnswerTokens = 2048;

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

    LanguageModelAnswer answer(const std::string& instructions, const std::string& prompt, double temperature,
                               const std::shared_ptr<Transcriber::Cancellation>& cancellation) {
        const OnDeviceRuntime::Start started = start();
        if (!started.socket) return otherModelError(started.failure);
        const nlohmann::json body = {
            {"messages", nlohmann::json::array({{{"role", "system"}, {"content", instructions}},
                                                {{"role", "user"}, {"content", prompt}}})},
            {"temperature", temperature},
            {"max_tokens", onDeviceMaxAnswerTokens},
            {"stream", false}};
        FormatHTTP::Request request;
        request.url = "http://localhost/v1/chat/completions";
        request.unixSocket = *started.socket;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        runtime.requestBegan();
        FormatHTTP::Attempt attempt = FormatHTTP::send(request, options.requestSeconds, "on-device model", "on-device", cancellation);
        runtime.requestEnded();
        if (const auto* ok = std::get_if<FormatHTTP::Ok>(&attempt)) {
            const OpenAIClient::Answer answered = OpenAIClient::answerOf(ok->body, onDeviceMaxAnswerTokens);
            if (const std::string* text = answered.outcome.formattedText()) return *text;
            return otherModelError(outcomeReasonText(answered.outcome));
        }
        const FormatHTTP::Failure& failed = std::holds_alternative<FormatHTTP::Fatal>(attempt)
                                                ? std::get<FormatHTTP::Fatal>(attempt).failure
                                                : std::get<FormatHTTP::Retryable>(attempt).failure;
        // No answer at all: the runtime ended or hangs. A cancelled request says nothing of it,
        // unless the runtime no longer answers either. Either way the next request starts afresh.
        const bool cancelled = cancellation->isCancelled();
        if ((!cancelled && !failed.status) || (cancelled && !OnDeviceRuntime::answers(*started.socket)))
            runtime.discard(started.generation);
        if (failed.status == 400 && failed.message && failed.message->find("context") != std::string::npos)
            return LanguageModelError{LanguageModelErrorKind::exceededContextWindowSize, *failed.message};
        return otherModelError(failed.reason.logged);
    }
};

namespace {

// One request at a time, on a thread of its own; cancel() stops its transfer at once.
class OnDeviceSession final : public LanguageModelSession {
public:
    OnDeviceSession(std::shared_ptr<OnDeviceLanguageModel::Core> core, std::string instructions)
        : core_(std::move(core)), instructions_(std::move(instructions)) {}

    // Loads the model while the user still speaks; the prompt itself is only known later.
    void prewarm(const std::string&) override {
        std::thread([core = core_] { core->start(); }).detach();
    }
    void respond(const std::string& prompt, double temperature, std::function<void(LanguageModelAnswer)> done) override {
        std::thread([core = core_, cancellation = cancellation_, instructions = instructions_, prompt, temperature,
                     done = std::move(done)] {
            LanguageModelAnswer answer = core->answer(instructions, prompt, temperature, cancellation);
            if (!cancellation->isCancelled()) done(std::move(answer));
        }).detach();
    }
    void cancel() override { cancellation_->cancel(); }

private:
    std::shared_ptr<OnDeviceLanguageModel::Core> core_;
    std::string instructions_;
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
    core_ = std::make_shared<Core>(std::move(options), std::move(runtime));
}

OnDeviceLanguageModel::~OnDeviceLanguageModel() = default;

std::shared_ptr<OnDeviceLanguageModel> OnDeviceLanguageModel::makeDefault() {
    Options options;
    options.modelFile = [] { return Paths::expand(Config::current().localModel); };
    options.server = Paths::bundledLlamaServer();
    options.processorSupported = processorSupported();
    const std::filesystem::path own = PrivateFiles::ownDirectoryIn(xdg::temporaryDir(), "varnoli");
    options.runtimeFolder = own.empty() ? std::filesystem::path() : own / "llama";
    // As whisper-cli: one thread per physical core it may use. More only wait on each other, and
    // on a busy machine make every token many times slower.
    options.threads = Transcriber::threadCount();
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
