#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// The layout of a sync space: a plain shared folder holding "space.json", a "devices" folder with
// one file per device and a "blobs" folder of image representations named by their SHA-256.
namespace PinSyncSpace {

inline constexpr std::string_view spaceFileName = "space.json";
inline constexpr std::string_view devicesFolderName = "devices";
inline constexpr std::string_view blobsFolderName = "blobs";
inline constexpr std::string_view defaultFolderName = "Varnoli Pins";
inline constexpr std::string_view spaceFormat = "varnoli-pins-space";
inline constexpr std::string_view deviceFileExtension = ".json";

// The space for a folder the user picked: the folder itself when it is named "Varnoli Pins" or
// already holds "space.json", else its subfolder "Varnoli Pins".
std::filesystem::path spaceFolder(const std::filesystem::path& picked, bool holdsSpaceFile);
// The contents of "space.json": compact JSON with sorted keys. None only when `id` is not UTF-8.
std::optional<std::string> spaceFileBytes(std::string_view id, int64_t createdAtMillis);
// "<deviceId>.json".
std::string deviceFileName(std::string_view deviceId);
// A cloud drive's placeholder for a file not yet downloaded: ".", the file's name and ".icloud".
bool isPlaceholder(std::string_view entryName);
std::string placeholderName(std::string_view fileName);

}  // namespace PinSyncSpace
}  // namespace varnoli
