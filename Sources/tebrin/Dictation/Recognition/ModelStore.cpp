#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "Platform/XdgDirs.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varnoli::ModelStore {
namespace fs = std::filesystem;

namespace {

const char* const whisperRepository = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
const char* const vadRepository = "https://huggingface.co/ggml-org/whisper-vad/resolve/main/";
const char* const languageModelRepository = "https://huggingface.co/Qwen/Qwen2.5-1.5B-Instruct-GGUF/resolve/main/";

// Tests serve the models from a loopback server of their own: VARNOLI_MODEL_HOST
// ("https://127.0.0.1:8443") takes the place of the scheme, host and port of every model address,
// the path kept. Only https on a loopback address is taken; anything else is ignored, with a warning.
std::optional<std::string> loopbackModelHost() {
    static const std::optional<std::string> host = []() -> std::optional<std::string> {
        const std::optional<std::string> given = xdg::environment("VARNOLI_MODEL_HOST");
        if (!given || given->empty()) return std::nullopt;
        static const std::regex loopback(R"(https://(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\]|localhost)(:\d{1,5})?)");
        if (!std::regex_match(*given, loopback)) {
            appLog().log(LogLevel::warn, "model downloads: VARNOLI_MODEL_HOST is not https on a loopback address — ignored");
            return std::nullopt;
        }
        appLog().log(LogLevel::info, "model downloads: the model files come from " + *given + " (VARNOLI_MODEL_HOST)");
        return given;
    }();
    return host;
}

std::string modelAddress(const std::string& repository, const std::string& filename) {
    const std::string address = repository + filename;
    const std::optional<std::string> host = loopbackModelHost();
    if (!host) return address;
    const size_t path = address.find('/', address.find("://") + 3);
    return *host + address.substr(path);
}

ModelAsset asset(const std::string& filename, const std::string& key, const std::string& sizeLabel, int64_t expectedBytes,
                 int64_t minimumBytes, const std::string& repository, bool required) {
    return {filename,      L10n::localized("dictation.model." + key + ".title"),
            L10n::localized("dictation.model." + key + ".purpose"),
            sizeLabel,     expectedBytes,
            minimumBytes,  modelAddress(repository, filename),
            required,      std::nullopt};
}

}  // namespace

ModelAsset turbo() {
    return asset("ggml-large-v3-turbo.bin", "largeV3Turbo", "1.6 GB", 1'624'555'275, 1'500'000'000, whisperRepository, true);
}
ModelAsset large() {
    return asset("ggml-large-v3.bin", "largeV3", "3.1 GB", 3'095'033'483, 2'900'000'000, whisperRepository, true);
}
ModelAsset medium() {
    return asset("ggml-medium.bin", "medium", "1.5 GB", 1'533'763'059, 1'400'000'000, whisperRepository, true);
}
ModelAsset small() { return asset("ggml-small.bin", "small", "488 MB", 487'601'967, 460'000'000, whisperRepository, false); }
ModelAsset vad() { return asset("ggml-silero-v5.1.2.bin", "silero", "865 KB", 885'098, 500'000, vadRepository, false); }
ModelAsset languageModel() {
    return asset("qwen2.5-1.5b-instruct-q4_k_m.gguf", "onDevice", "1.1 GB", 1'117'320'736, 1'000'000'000,
                 languageModelRepository, false);
}

namespace {

std::vector<ModelAsset> whisperModels() { return {turbo(), large(), medium(), small()}; }

// The last fallback model that was logged, so that the line is written once per change and not
// on every dictation.
std::mutex loggedFallbackLock;
std::optional<std::string> loggedFallback;

void noteFallback(const std::string& chosen, const std::string& candidate, const std::string& filename) {
    std::lock_guard guard(loggedFallbackLock);
    if (loggedFallback == candidate) return;
    loggedFallback = candidate;
    appLog().log(LogLevel::info, "whisper: " + chosen + " is not there — using " + filename + " instead");
}

}  // namespace

fs::path modelsDir() { return xdg::cacheHome() / "varnoli/models"; }

namespace {

// A path as the user reads it: "~/..." when it lies in the home folder.
std::string shownPath(const fs::path& path) {
    const fs::path normal = path.lexically_normal(), home = xdg::homeDir().lexically_normal();
    const fs::path below = normal.lexically_relative(home);
    if (home.has_relative_path() && !below.empty() && *below.begin() != "..") return (fs::path("~") / below).string();
    return normal.string();
}

}  // namespace

std::string shownModelsDir() { return shownPath(modelsDir()); }

std::string shownModelFile(const std::string& setting) { return shownPath(modelFile(setting)); }

fs::path formerModelsDir() { return xdg::homeDir() / ".cache/varnoli/models"; }

bool inModelsFolder(const fs::path& path) {
    const fs::path folder = path.parent_path().lexically_normal();
    return folder == modelsDir().lexically_normal() || folder == formerModelsDir().lexically_normal();
}

std::string modelFile(const std::string& setting) {
    const fs::path named = Paths::expand(setting);
    if (modelsDir().lexically_normal() == formerModelsDir().lexically_normal() || !inModelsFolder(named))
        return named.string();
    const fs::path here = modelsDir() / named.filename(), there = formerModelsDir() / named.filename();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(here, error)) && fs::exists(fs::symlink_status(there, error))) return there.string();
    return here.string();
}

bool isComplete(const fs::path& path, int64_t minimumBytes) {
    std::error_code error;
    auto size = fs::file_size(path, error);  // follows symbolic links
    return !error && static_cast<int64_t>(size) >= minimumBytes;
}

std::optional<std::string> usableWhisperModelPath(const Config& config, const fs::path& folder) {
    std::string chosen = modelFile(config.whisperModel);
    std::string name = fs::path(chosen).filename().string();
    bool known = false;
    for (const ModelAsset& asset : whisperModels()) {
        if (asset.filename != name) continue;
        known = true;
        if (isComplete(chosen, asset.minimumBytes)) return chosen;
        break;
    }
    std::error_code error;
    if (!known && fs::is_regular_file(chosen, error)) return chosen;
    for (const ModelAsset& asset : whisperModels()) {
        std::string candidate = modelFile((folder / asset.filename).string());
        if (candidate == chosen || !isComplete(candidate, asset.minimumBytes)) continue;
        noteFallback(chosen, candidate, asset.filename);
        return candidate;
    }
    return std::nullopt;
}

bool hasUsableWhisperModel(const Config& config) { return usableWhisperModelPath(config, modelsDir()).has_value(); }

std::optional<std::string> whisperModelFault(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A path that is there but leads nowhere (a loop of symbolic links, a folder that may not be
    // entered) is said as it is, not as a missing file.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return "cannot be read: " + error.message();
    if (error || !fs::exists(status)) return std::nullopt;
    if (!fs::is_regular_file(status)) return "is not a regular file";
    const auto size = static_cast<int64_t>(fs::file_size(path, error));
    const std::string name = fs::path(path).filename().string();
    for (const ModelAsset& asset : whisperModels())
        if (asset.filename == name && !error && size < asset.minimumBytes)
            return "is only " + std::to_string(size) + " bytes, where a complete " + name + " holds " +
                   std::to_string(asset.expectedBytes) + " — it looks truncated";
    return std::nullopt;
}

namespace {

// The user's own file in place of `asset`: shown by its own name and size, complete at any size, and
// with nothing to download. Its `filename` stays the download's, which a download never writes
// over a file of another name. None while no regular file is there.
std::optional<ModelAsset> ownFile(const ModelAsset& asset, const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    ModelAsset own = asset.redirected(path);
    own.title = fs::path(path).filename().string();
    own.purpose = L10n::localized("dictation.model.own.purpose");
    own.sizeLabel = sizeLabel(static_cast<int64_t>(size));
    own.expectedBytes = static_cast<int64_t>(size);
    own.minimumBytes = 0;
    own.url.clear();
    return own;
}

}  // namespace

ModelAsset transcriptionModel(const Config& config) {
    std::string chosen = modelFile(config.whisperModel);
    std::string name = fs::path(chosen).filename().string();
    for (ModelAsset asset : whisperModels())
        if (asset.filename == name) {
            asset.required = true;
            return asset.redirected(chosen);
        }
    return ownFile(turbo(), chosen).value_or(turbo());
}

ModelAsset previewModel(const Config& config) {
    const std::string chosen = modelFile(config.previewModel);
    const ModelAsset asset = small().redirected(chosen);
    if (fs::path(chosen).filename() == asset.filename) return asset;
    return ownFile(asset, chosen).value_or(asset);
}

ModelAsset chosenLanguageModel(const Config& config) {
    const std::string chosen = modelFile(config.localModel);
    const ModelAsset asset = languageModel();
    if (fs::path(chosen).filename() == asset.filename) return asset.redirected(chosen);
    return ownFile(asset, chosen).value_or(asset);
}

ModelAsset languageModelDownload(const Config& config) {
    ModelAsset chosen = chosenLanguageModel(config);
    return chosen.url.empty() ? languageModel() : chosen;
}

std::string sizeLabel(int64_t bytes) {
    char text[32];
    if (bytes < 1'000'000) std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 999) / 1000));
    else if (bytes < 1'000'000'000) std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1e6);
    else std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

fs::path partialFile(const fs::path& destination) {
    fs::path partial = destination;
    partial += ".download";
    return partial;
}

namespace {

fs::path lockFile(const fs::path& destination) {
    fs::path lock = partialFile(destination);
    lock += ".lock";
    return lock;
}

// The lock is the open file's own (F_OFD_*), not the process's: two downloads in one process
// exclude each other as two processes do, and F_OFD_GETLK looks without taking it, so a look never
// makes a starting download fail.
struct flock wholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

std::string errnoText(int error) { return describe(std::error_code(error, std::generic_category())); }

// The open, locked lock file; the file is removed before it is unlocked, so that the next
// download's lock is on a file that bears the name.
struct HeldLock {
    int fd;
    fs::path file;
    HeldLock(int fd_, fs::path file_) : fd(fd_), file(std::move(file_)) {}
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() {
        ::unlink(file.c_str());
        ::close(fd);
    }
};

}  // namespace

DownloadLock lockDownload(const fs::path& destination) {
    const fs::path file = lockFile(destination);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) return {nullptr, false, file.string() + ": " + errnoText(errno)};
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return {nullptr, false, file.string() + " is not a regular file"};
        }
        struct flock range = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EAGAIN || error == EACCES) return {nullptr, true, {}};
            return {nullptr, false, file.string() + ": " + errnoText(error)};
        }
        // The holder before us removes the file as it lets go: a lock on a file that no longer
        // bears the name is nobody's, and the name is opened again.
        if (::lstat(file.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return {std::shared_ptr<void>(new HeldLock(fd, file)), false, {}};
        ::close(fd);
    }
    return {nullptr, true, {}};
}

bool downloadRunning(const fs::path& destination) {
    const int fd = ::open(lockFile(destination).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    struct flock range = wholeFile(F_WRLCK);
    const bool held = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(fd, F_OFD_GETLK, &range) == 0 &&
                      range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool ensureDirectory(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) return true;
    appLog().log(LogLevel::error, "cannot create " + folder.string() + ": " + describe(error));
    return false;
}

}  // namespace varnoli::ModelStore
