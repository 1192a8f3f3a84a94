#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Disk images on this desktop: read-only SquashFS image files, mounted in user space.
namespace varnoli::disk_images {

// One image file that the system has mounted, as /proc/self/mountinfo lists it.
struct AttachedImage {
    std::filesystem::path imagePath;   // the image file behind the mount
    std::filesystem::path mountPoint;
    bool readOnly = false;
    std::string device;                // the mount's "major:minor"
};

// Mounts the image read-only at a new, randomly named folder inside `directory`; the folder, or
// none when the mount failed (reason in `failure`).
std::optional<std::filesystem::path> attach(const std::filesystem::path& image, const std::filesystem::path& directory,
                                            std::string& failure);
// Unmounts without forcing; true when the unmount tool succeeded. The empty mount folder is removed.
bool detach(const std::filesystem::path& mountPoint);
// Every mounted image file the system lists: our own user-space mounts and loop-mounted images.
std::vector<AttachedImage> attachedImages();
// The same from the text of a mountinfo file (the file's path for loop devices' backing files).
std::vector<AttachedImage> parseMountInfo(const std::string& text, const std::filesystem::path& sysBlock = "/sys/block");

}  // namespace varnoli::disk_images
