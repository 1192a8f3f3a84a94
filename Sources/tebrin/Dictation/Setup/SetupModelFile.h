#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

// A model file the user brings to the setup assistant in place of a download: whether it can be
// the model, before any setting names it.
namespace SetupModelFile {

enum class Kind { whisper, languageModel };

// Why the file at `path` (links followed) cannot serve as a model of this kind, as the user reads
// it ("ggml-small.bin is 148 MB; a complete one is about 488 MB."); none when it can. Never blocks
// on a pipe or a device.
std::optional<std::string> refusal(const std::filesystem::path& path, Kind kind);

}  // namespace SetupModelFile
}  // namespace varnoli
