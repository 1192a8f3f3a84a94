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

}  // namespace DiskImage
}  // namespace varnoli
