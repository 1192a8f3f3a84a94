/*
 * Lists, classifies and removes entries relative to open folder descriptors. removeFolder() uses
 * the other two on the folder it opens, and goes one level deep only.
 */
#include "TebrinAPI/Foundations/OwnEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::OwnEntries {

std::vector<std::string> names(int folderFd) {
    std::vector<std::string> found;
    // closedir() also closes the descriptor it was given, so the listing takes a duplicate and the
    // caller's stays open. The duplicate shares its read position, hence the rewind before
    // reading.
    int listFd = ::dup(folderFd);
    if (listFd < 0) return found;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return found;
    }
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") found.push_back(std::move(name));
    }
    ::closedir(dir);
    return found;
}

std::optional<Kind> kindOf(int folderFd, const std::string& name) {
    struct stat status{};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISREG(status.st_mode)) return Kind::file;
    if (S_ISDIR(status.st_mode)) return Kind::folder;
    if (S_ISLNK(status.st_mode)) return Kind::link;
    return Kind::other;
}

void removeFolder(int parentFd, const std::string& name) {
    // A link or a file under this name makes the open fail, and nothing is removed.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // The names are collected in full before the first removal, so unlinking does not disturb the
    // listing.
    for (const std::string& inner : names(fd)) {
        auto kind = kindOf(fd, inner);
        if (kind && kind != Kind::folder) ::unlinkat(fd, inner.c_str(), 0);
    }
    ::close(fd);
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace varnoli::OwnEntries
