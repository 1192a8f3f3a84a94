#pragma once
#include "tebrin/Dictation/Recognition/ModelAsset.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

struct Config;

// The whisper model files: the five downloads, where they live, when one is complete and which
// one a transcription runs with. Every function may be called from any thread.
namespace ModelStore {

ModelAsset turbo();   // the default transcription model
ModelAsset large();
ModelAsset medium();
ModelAsset small();   // the live preview's model
ModelAsset vad();     // the voice-activity model

// ".cache/varnoli/models" in the user's home folder.
std::filesystem::path modelsDir();

// The file (symbolic links followed) exists and holds at least minimumBytes; any error is false.
bool isComplete(const std::filesystem::path& path, int64_t minimumBytes);
// The "whisper_model" file when it is usable, else the first complete model of the folder in the
// order turbo, large, medium, small (logged once per change of fallback); none when there is none.
std::optional<std::string> usableWhisperModelPath(const Config& config, const std::filesystem::path& modelsDir);
bool hasUsableWhisperModel(const Config& config);
// What keeps the file at `path` (links followed) from being the whisper model, for a message: "is
// not a regular file" (a named pipe, a folder), or "is only N bytes, ..." when it is one of the
// downloads and holds less than a complete one. None when nothing is there, or nothing is wrong.
std::optional<std::string> whisperModelFault(const std::string& path);
// The asset that setup installs for the "whisper_model" setting, placed where the setting points.
// A file of a name that is none of ours is the user's own model: while it exists it counts as
// installed (any size) and is never downloaded over; while it is missing, setup installs the
// turbo model in the models folder, where the fallback finds it.
ModelAsset transcriptionModel(const Config& config);
// Creates the folder with its parents; logs and returns false when that fails.
bool ensureDirectory(const std::filesystem::path& folder);

}  // namespace ModelStore
}  // namespace varnoli
