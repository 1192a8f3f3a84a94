/*
 * Decides which image file stands behind a mounted volume and which folder on it is the program.
 * mountedImage() passes the system's list of mounts to parseMountedImage(), which compares
 * resolved paths, tests each candidate file and records its device and inode numbers;
 * stillIdentifies() later compares those numbers with the file's present ones. attach() and
 * detach() leave the work to disk_images, and attach() adds a log line when it fails.
 */
#include "AppUpdateKit/DiskImage.h"

#include "AppUpdateKit/UpdateLog.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace varnoli::DiskImage {
namespace fs = std::filesystem;
namespace {

// Links resolved and "." / ".." removed; the path itself when it cannot be resolved.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : out;
}

std::string withoutTrailingSlash(fs::path path) {
    // The root "/" keeps its only slash; "/mnt/a//" becomes "/mnt/a".
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// File systems reached over a network: an image there is not local.
bool isNetworkFileSystem(long type) {
    constexpr long nfs = 0x6969, smb = 0x517b, cifs = static_cast<long>(0xff534d42), smb2 = static_cast<long>(0xfe534d42),
                   fuse = 0x65735546, ncp = 0x564c, afs = 0x5346414f, ceph = 0x00c36400, nine_p = 0x01021997;
    // Every FUSE mount counts as a network one, even when a local disk is behind it, since the
    // type number does not tell them apart.
    return type == nfs || type == smb || type == cifs || type == smb2 || type == fuse || type == ncp || type == afs ||
           type == ceph || type == nine_p;
}

}  // namespace

bool hasImageExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".squashfs" || extension == ".sqfs";
}

std::optional<fs::path> attach(const fs::path& image, const fs::path& into) {
    std::string failure;
    auto mountPoint = disk_images::attach(image, into, failure);
    if (!mountPoint) {
        // rfind() from position 0 is a prefix test. The wording must match the start of the text
        // that disk_images::attach() leaves in failure, or the message takes the second form.
        if (failure.rfind("could not run ", 0) == 0)
            UpdateLog::reportError("dmg: " + failure);
        else
            UpdateLog::reportError("dmg: nothing in the image was mounted (" + failure + ")");
    }
    return mountPoint;
}

bool detach(const fs::path& volume) { return disk_images::detach(volume); }

bool isSafeLocalRegularFile(const fs::path& file) {
    struct stat info {};
    // lstat() does not follow a link, so a symbolic link is refused here even when it points at a
    // regular file.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    struct statfs volume {};
    if (::statfs(file.c_str(), &volume) != 0 || isNetworkFileSystem(static_cast<long>(volume.f_type))) return false;
    // Refuses a path that passes through a linked folder: with /a linking to /b, "/a/x.sqfs"
    // resolves to "/b/x.sqfs". A relative path fails too, as the resolved one is absolute.
    return resolved(file) == file.lexically_normal();
}

std::optional<std::string> identity(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // Names the file itself, not its content: another file renamed over the path has a different
    // inode and no longer matches, while bytes rewritten in place keep the identity.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

bool stillIdentifies(const MountedImage& image) {
    auto now = identity(image.image);
    return now && *now == image.imageIdentity;
}

std::optional<MountedImage> parseMountedImage(const std::vector<disk_images::AttachedImage>& attached,
                                              const fs::path& volume) {
    const std::string target = withoutTrailingSlash(resolved(volume));
    std::vector<MountedImage> found;
    for (const auto& entry : attached) {
        const fs::path& path = entry.imagePath;
        // Only this user's own mounts: another user's image is never offered, even where this
        // user can see its mount.
        if (entry.owner != ::geteuid()) continue;
        if (withoutTrailingSlash(resolved(entry.mountPoint)) != target) continue;
        if (!hasImageExtension(path) || !path.is_absolute() || resolved(path) != path.lexically_normal() ||
            path.lexically_normal() != path || !isSafeLocalRegularFile(path))
            continue;
        auto id = identity(path);
        if (!id) continue;
        // A matching mount that is writable ends the lookup, whatever else matches.
        if (!entry.readOnly) return std::nullopt;
        found.push_back({path, volume, *id, entry.device});
    }
    // Two mounts that match leave open which image is meant, so neither is returned.
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

std::optional<fs::path> appBundle(const fs::path& volume) {
    std::error_code error;
    fs::directory_iterator entries(volume, error);
    if (error) {
        UpdateLog::reportError("dmg: the mounted volume at " + volume.string() + " cannot be listed");
        return std::nullopt;
    }
    std::vector<fs::path> found;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        // lstat() only asks whether the mark exists, whatever its type.
        if (name.front() != '.' && ::lstat((entry.path() / installedCopyMark).c_str(), &info) == 0)
            found.push_back(entry.path());
    }
    if (found.size() == 1) return found.front();
    UpdateLog::reportError("dmg: the mounted volume holds " + std::to_string(found.size()) + " .app bundles, expected one");
    return std::nullopt;
}

std::optional<MountedImage> mountedImage(const fs::path& volume) {
    return parseMountedImage(disk_images::attachedImages(), volume);
}

}  // namespace varnoli::DiskImage
