#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

// One downloadable model file: what the user is shown of it, where it comes from, and the
// smallest size that counts as a complete download.
struct ModelAsset {
    std::string filename;   // also its name in the models folder
    std::string title;      // localised
    std::string purpose;    // localised, one line
    std::string sizeLabel;  // the download size as shown, "1.6 GB"
    int64_t expectedBytes = 0;
    int64_t minimumBytes = 0;
    std::string url;
    bool required = false;  // a transcription model, which setup downloads by itself
    std::optional<std::filesystem::path> destinationOverride;

    // The override when set, else the models folder plus the file name; a file in the models
    // folder is found in the former one while only that one holds it (ModelStore::modelFile).
    std::filesystem::path destination() const;
    // A copy placed at `path` (white space trimmed); a blank path keeps the asset as it is.
    ModelAsset redirected(const std::string& path) const;
};

}  // namespace varnoli
