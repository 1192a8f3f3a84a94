// The upkeep of the scratch folder, which the history also does when rows go: it needs none of
// the desktop's libraries, unlike the opening of rows (OpenInApp.cpp).
#include "tebrin/History/OpenInAppFiles.h"
#include "tebrin/History/OpenInAppFolders.h"

#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/OwnEntries.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"

#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::OpenInApp {

int openOwnFolder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

bool keeps(const std::string& name, const std::vector<ClipEntry>& rows, const std::set<std::string>& imageIds,
           std::optional<std::set<std::string>>& textIds) {
    const fs::path path(name);
    const std::string stem = path.stem().string();
    if (!stem.starts_with("clip-")) return true;
    const std::string id = stem.substr(5);
    // Only "clip-" + a short content id + an extension is of our making; any other name stays.
    if (!ContentID::isShortId(id) || path.extension().string().size() < 2) return true;
    if (path.extension() != ".txt") return imageIds.contains(id);
    if (!textIds) {
        textIds.emplace();
        for (const ClipEntry& row : rows)
            if (row.kind == ContentID::kindText && row.text && !row.text->empty())
                textIds->insert(ContentID::shortId(row.cid));
    }
    return textIds->contains(id);
}

}  // namespace

// The per-user runtime folder is private to the user by its definition; without one the shared
// temporary folder would let another user take the name first, so the private data folder serves.
fs::path scratchDir() {
    auto runtime = xdg::environment("XDG_RUNTIME_DIR");
    if (runtime && fs::path(*runtime).is_absolute()) return fs::path(*runtime) / "varnoli-open";
    return Paths::resolvedHome().home / "varnoli-open";
}

bool ensureScratchDir(const fs::path& dir) {
    if (!PrivateFiles::ensureDirectory(dir)) return false;
    int fd = openOwnFolder(dir);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, PrivateFiles::directoryMode) == 0;
    ::close(fd);
    return ok;
}

void cleanOrphanScratchFiles(const std::vector<ClipEntry>& survivingEntries) {
    cleanOrphanScratchFiles(survivingEntries, scratchDir());
}

void cleanOrphanScratchFiles(const std::vector<ClipEntry>& survivingEntries, const fs::path& dir) {
    int fd = openOwnFolder(dir);
    if (fd < 0) return;
    std::vector<std::string> names = OwnEntries::names(fd);
    if (!names.empty()) {
        std::set<std::string> imageIds;
        for (const ClipEntry& row : survivingEntries)
            if (row.kind == ContentID::kindImage) imageIds.insert(ContentID::shortId(row.cid));
        std::optional<std::set<std::string>> textIds;
        for (const std::string& name : names)
            if (!keeps(name, survivingEntries, imageIds, textIds)) ::unlinkat(fd, name.c_str(), 0);
    }
    ::close(fd);
}

}  // namespace varnoli::OpenInApp
