#pragma once
#include "Platform/DiskImages.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The system's dealings with disk images: attach a downloaded image read-only, detach a volume, and
// tell which trusted image file stands behind a mounted volume.
namespace DiskImage {

struct MountedImage {
    std::filesystem::path image;   // the attached image file
    std::filesystem::path volume;  // the mount point, as the caller named it
    std::string imageIdentity;
    std::string device;
    bool operator==(const MountedImage&) const = default;
};

// What makes a folder an installed copy of the program: its description, inside it at this path.
inline constexpr const char* installedCopyMark = "share/varnoli/Info.json";

// Image files end in one of these (compared in lower case).
bool hasImageExtension(const std::filesystem::path& file);

std::optional<std::filesystem::path> attach(const std::filesystem::path& image, const std::filesystem::path& into);
bool detach(const std::filesystem::path& volume);
// The one trusted, read-only image mounted at the volume; none otherwise. Logs nothing.
std::optional<MountedImage> mountedImage(const std::filesystem::path& volume);
std::optional<MountedImage> parseMountedImage(const std::vector<disk_images::AttachedImage>& attached,
                                              const std::filesystem::path& volume);
std::optional<std::string> identity(const std::filesystem::path& file);
bool stillIdentifies(const MountedImage& image);
bool isSafeLocalRegularFile(const std::filesystem::path& file);
// The one installed copy at the volume's top level (hidden entries left out); none, with a line
// through UpdateLog, when there is not exactly one.
std::optional<std::filesystem::path> appBundle(const std::filesystem::path& volume);

}  // namespace DiskImage
}  // namespace varnoli
