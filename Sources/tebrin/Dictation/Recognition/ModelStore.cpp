#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "Platform/XdgDirs.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <mutex>
#include <regex>
#include <system_error>

namespace varnoli::ModelStore {
namespace fs = std::filesystem;

namespace {

const char* const whisperRepository = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
const char* const vadRepository = "https://huggingface.co/ggml-org/whisper-vad/resolve/main/";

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

fs::path modelsDir() { return xdg::homeDir() / ".cache/varnoli/models"; }

bool isComplete(const fs::path& path, int64_t minimumBytes) {
    std::error_code error;
    auto size = fs::file_size(path, error);  // follows symbolic links
    return !error && static_cast<int64_t>(size) >= minimumBytes;
}

std::optional<std::string> usableWhisperModelPath(const Config& config, const fs::path& folder) {
    std::string chosen = Paths::expand(config.whisperModel);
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
        std::string candidate = (folder / asset.filename).string();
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

ModelAsset transcriptionModel(const Config& config) {
    std::string chosen = Paths::expand(config.whisperModel);
    std::string name = fs::path(chosen).filename().string();
    for (const ModelAsset& asset : whisperModels())
        if (asset.filename == name) return asset.redirected(chosen);
    if (!isComplete(chosen, 0)) return turbo();
    ModelAsset own = turbo().redirected(chosen);
    own.minimumBytes = 0;
    return own;
}

bool ensureDirectory(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) return true;
    appLog().log(LogLevel::error, "cannot create " + folder.string() + ": " + describe(error));
    return false;
}

}  // namespace varnoli::ModelStore
