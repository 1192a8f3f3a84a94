/*
 * Identifies a socket file by its device and inode numbers, and removes a path only while both
 * still match.
 */
#include "TebrinAPI/Foundations/BoundSocketID.h"

#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {

std::optional<BoundSocketID> BoundSocketID::ofPath(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // Inode numbers are unique only within one filesystem, so the device belongs to the identity.
    return BoundSocketID{uint64_t(status.st_dev), uint64_t(status.st_ino)};
}

void BoundSocketID::unlinkIfOwned(const std::string& path, const std::optional<BoundSocketID>& owned) {
    if (!owned) return;
    auto current = ofPath(path);
    if (!current || *current != *owned) return;
    ::unlink(path.c_str());
}

}  // namespace varnoli
