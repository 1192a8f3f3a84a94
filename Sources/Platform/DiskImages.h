#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Disk images on this desktop: read-only SquashFS image files, mounted in user space.
namespace varnoli::disk_images {

inline constexpr const char* squashfuseProgram = "/usr/bin/squashfuse";
inline constexpr const char* squashfuseLowLevelProgram = "/usr/bin/squashfuse_ll";
inline constexpr const char* fusermountProgram = "/usr/bin/fusermount3";

// One image file that the system has mounted, as /proc/self/mountinfo lists it.
struct AttachedImage {
    std::filesystem::path imagePath;   // the image file behind the mount; empty until known
    std::filesystem::path mountPoint;
    bool readOnly = false;             // mounted read-only, or a file system that cannot write
    std::string device;                // the mount's "major:minor"
    uid_t owner = uid_t(-1);           // who mounted it (user space), or owns the image (loop device)
};

// Mounts the image read-only at a new, randomly named folder inside `directory`; the folder, or
// none when the mount failed (reason in `failure`).
std::optional<std::filesystem::path> attach(const std::filesystem::path& image, const std::filesystem::path& directory,
                                            std::string& failure);
// Unmounts without forcing; true when the unmount tool succeeded. The empty mount folder is removed.
bool detach(const std::filesystem::path& mountPoint);
// Every mounted image file the system lists: user-space mounts (ours, naming their image, and a
// plain `squashfuse image folder`, whose image is found through the squashfuse process of this user
// that serves it) and loop-mounted images.
std::vector<AttachedImage> attachedImages();
// The same from the text of a mountinfo file (the file's path for loop devices' backing files); a
// user-space mount that does not name its image is listed with an empty image path.
std::vector<AttachedImage> parseMountInfo(const std::string& text, const std::filesystem::path& sysBlock = "/sys/block");

}  // namespace varnoli::disk_images
