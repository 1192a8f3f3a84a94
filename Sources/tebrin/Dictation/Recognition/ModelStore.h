#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

struct Config;

// One whisper model file: its name in the models folder and the smallest size that counts as a
// complete download.
struct ModelAsset {
    std::string filename;
    int64_t minimumBytes = 0;
};

// The whisper model files and which one a transcription runs with.
namespace ModelStore {

ModelAsset turbo();
ModelAsset large();
ModelAsset medium();
ModelAsset small();

// ".cache/varnoli/models" in the user's home folder.
std::filesystem::path modelsDir();

// The file (symbolic links followed) exists and holds at least minimumBytes; any error is false.
bool isComplete(const std::filesystem::path& path, int64_t minimumBytes);
// The "whisper_model" file when it is usable, else the first complete model of the folder in the
// order turbo, large, medium, small (logged once per change of fallback); none when there is none.
std::optional<std::string> usableWhisperModelPath(const Config& config, const std::filesystem::path& modelsDir);
bool hasUsableWhisperModel(const Config& config);

}  // namespace ModelStore
}  // namespace varnoli
