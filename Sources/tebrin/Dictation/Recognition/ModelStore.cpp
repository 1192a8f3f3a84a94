#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "Platform/XdgDirs.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <mutex>
#include <system_error>

namespace varnoli::ModelStore {
namespace fs = std::filesystem;

ModelAsset turbo() { return {"ggml-large-v3-turbo.bin", 1'500'000'000}; }
ModelAsset large() { return {"ggml-large-v3.bin", 2'900'000'000}; }
ModelAsset medium() { return {"ggml-medium.bin", 1'400'000'000}; }
ModelAsset small() { return {"ggml-small.bin", 460'000'000}; }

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

}  // namespace varnoli::ModelStore
