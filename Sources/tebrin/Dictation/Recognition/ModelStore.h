#pragma once
#include "tebrin/Dictation/Recognition/ModelAsset.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

struct Config;

// The model files: the whisper downloads and the on-device language model, where they live, when one is complete and which
// one a transcription runs with. Every function may be called from any thread.
namespace ModelStore {

ModelAsset turbo();   // the default transcription model
ModelAsset large();
ModelAsset medium();
ModelAsset small();   // the live preview's model
ModelAsset vad();     // the voice-activity model
// The on-device language model that formats, edits and translates on this computer (GGUF).
ModelAsset languageModel();

// "varnoli/models" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache): where downloads go.
std::filesystem::path modelsDir();
// The models folder as the user reads it: "~/..." when it lies in the home folder.
std::string shownModelsDir();
// "~/.cache/varnoli/models", where models went whatever XDG_CACHE_HOME said, and which the
// settings' default paths name.
std::filesystem::path formerModelsDir();
// The file is directly in the models folder or the former one.
bool inModelsFolder(const std::filesystem::path& path);
// The file a model setting names ("~" expanded). A file in the models folder or the former one
// (the settings' defaults name "~/.cache/varnoli/models/...") is the models folder's: the one in
// the models folder when something is there, else the one in the former folder when something is
// there, else the one in the models folder, where a download puts it.
std::string modelFile(const std::string& setting);
// The file a model setting names as the user reads it: `modelFile`, "~/..." when in the home folder.
std::string shownModelFile(const std::string& setting);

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
// The asset that setup installs for the "whisper_model" setting, placed where the setting points
// (the small model too, when the setting names it: it is then the model a transcription needs).
// A file of a name that is none of ours is the user's own model, shown by its own name and size:
// while it exists it counts as installed (any size) and is never downloaded over; while it is
// missing, setup installs the turbo model in the models folder, where the fallback finds it.
ModelAsset transcriptionModel(const Config& config);
// The live preview's asset, placed where the "preview_model" setting points; a file of another name
// there is the user's own (as above).
ModelAsset previewModel(const Config& config);
// The asset of the "local_model" setting: the on-device model where the setting points when it
// bears the model's own name; a GGUF file of another name is the user's own (as above); while
// that one is missing, the download goes to the models folder.
ModelAsset chosenLanguageModel(const Config& config);
// What a download for the "local_model" setting fetches: the chosen model above, or, when the
// setting names a file of the user's own, the on-device model in the models folder (the setting
// then follows the download).
ModelAsset languageModelDownload(const Config& config);
// A size as a person reads it, in the units of the download sizes: "865 KB", "148 MB", "1.6 GB".
std::string sizeLabel(int64_t bytes);

// The file a download of `destination` writes until it is complete: "<destination>.download".
std::filesystem::path partialFile(const std::filesystem::path& destination);
// One writer for each model file, across windows and processes: a download holds an exclusive lock
// on "<partial>.lock" for as long as it writes. `held` keeps it (releasing the last copy removes
// the lock file and unlocks); when it is empty, `busy` says another download holds it, else
// `error` says why it could not be taken.
struct DownloadLock {
    std::shared_ptr<void> held;
    bool busy = false;
    std::string error;
};
// Takes the lock of `destination`'s download without waiting.
DownloadLock lockDownload(const std::filesystem::path& destination);
// Some download of `destination` holds its lock now. Only looks: a download starting meanwhile is
// never refused because of it. A partial file that nobody writes is not a download.
bool downloadRunning(const std::filesystem::path& destination);

// Creates the folder with its parents; logs and returns false when that fails.
bool ensureDirectory(const std::filesystem::path& folder);

}  // namespace ModelStore
}  // namespace varnoli
