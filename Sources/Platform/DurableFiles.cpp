#include "Platform/DurableFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnoli::DurableFiles {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporaryMark = ".tmp-";
constexpr size_t suffixLength = 12;

std::atomic<SyncFunction> syncFunction{nullptr};

int syncDescriptor(int fd) {
    SyncFunction function = syncFunction.load();
    return function ? function(fd) : ::fsync(fd);
}

Failure failure(std::string step, const fs::path& path, int error) {
    return Failure{std::move(step), path, std::error_code(error, std::generic_category())};
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(suffixLength, '0');
    for (char& c : suffix) c = digits[generator() % 36];
    return suffix;
}

// A name replace() gives its new files.
bool isTemporaryName(std::string_view name) {
    size_t mark = name.rfind(temporaryMark);
    if (mark == std::string_view::npos || mark == 0 || name.size() - mark - temporaryMark.size() != suffixLength)
        return false;
    std::string_view suffix = name.substr(mark + temporaryMark.size());
    return std::all_of(suffix.begin(), suffix.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The exact mode, the bytes `fill` writes and the flush; 0 or the first error, whose step is named.
// The descriptor is closed in every case.
int fillSyncAndClose(int fd, const Fill& fill, unsigned mode, std::string& step) {
    int error = 0;
    auto note = [&](const char* what, int code) {
        if (error) return;
        error = code;
        step = what;
    };
    if (::fchmod(fd, mode) != 0) note("cannot set file mode", errno);
    if (!error) {
        if (int code = fill(fd)) note("cannot write file", code);
    }
    if (!error && syncDescriptor(fd) != 0) note("cannot flush file", errno);
    if (::close(fd) != 0) note("cannot write file", errno);
    return error;
}

}  // namespace

void setSyncFunction(SyncFunction function) { syncFunction.store(function); }

std::optional<Failure> syncFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure("cannot open file", path, errno);
    struct stat status{};
    int error = ::fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? EINVAL : 0;
    if (!error && syncDescriptor(fd) != 0) error = errno;
    ::close(fd);
    if (error) return failure("cannot flush file", path, error);
    return std::nullopt;
}

std::optional<Failure> syncFolderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure("cannot open folder", folder, errno);
    int error = syncDescriptor(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error) return failure("cannot flush folder", folder, error);
    return std::nullopt;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes.remove_prefix(size_t(n));
    }
    return 0;
}

std::optional<Failure> replace(const fs::path& file, std::string_view bytes, unsigned mode) {
    return replaceWith(file, mode, [bytes](int fd) { return writeAll(fd, bytes); });
}

std::optional<Failure> replaceWith(const fs::path& file, unsigned mode, const Fill& fill, int* kept) {
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = file;
        temporary += std::string(temporaryMark) + randomSuffix();
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777u);
        if (fd < 0 && errno != EEXIST) return failure("cannot create temporary file", temporary, errno);
    }
    if (fd < 0) return failure("cannot create temporary file", temporary, EEXIST);
    // Locked until it has its name, through a second descriptor that outlives the write's own: a
    // start-up clean-up of files left by killed writers passes over it meanwhile.
    int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock >= 0) ::flock(lock, LOCK_EX | LOCK_NB);
    std::string step;
    std::optional<Failure> result;
    if (int error = fillSyncAndClose(fd, fill, mode & 0777u, step)) {
        ::unlink(temporary.c_str());
        result = failure(step, temporary, error);
    } else if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        result = failure("cannot move file into place", file, error);
    }
    if (!result) result = syncFolderOf(file);
    if (!result && kept && lock >= 0) {
        ::flock(lock, LOCK_UN);
        *kept = std::exchange(lock, -1);
    }
    if (lock >= 0) ::close(lock);
    return result;
}

namespace {

// Each name in the open folder `dir` that replace() gave a new file and that is a regular file no
// live writer holds, in the order of the names; `take` runs while the file is still locked.
void forEachAbandoned(int dir, const std::function<void(const std::string&)>& take) {
    int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!stream) {
        if (listing >= 0) ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream))
        if (isTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status{};
        // Only a regular file nobody holds: a writer that is alive keeps its lock until the rename.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) take(name);
        ::close(fd);
    }
}

int openFolder(const fs::path& folder, FolderLink link) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == FolderLink::refuse ? O_NOFOLLOW : 0));
}

}  // namespace

std::vector<std::string> removeAbandoned(const fs::path& folder, FolderLink link) {
    std::vector<std::string> removed;
    int dir = openFolder(folder, link);
    if (dir < 0) return removed;
    forEachAbandoned(dir, [&](const std::string& name) {
        if (::unlinkat(dir, name.c_str(), 0) == 0) removed.push_back(name);
    });
    ::close(dir);
    return removed;
}

std::vector<fs::path> abandonedVersions(const fs::path& file) {
    std::vector<fs::path> versions;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    int dir = openFolder(folder, FolderLink::refuse);
    if (dir < 0) return versions;
    const std::string prefix = file.filename().string() + std::string(temporaryMark);
    forEachAbandoned(dir, [&](const std::string& name) {
        if (name.starts_with(prefix) && name.size() == prefix.size() + suffixLength) versions.push_back(folder / name);
    });
    ::close(dir);
    return versions;
}

std::vector<std::string> removeAbandonedVersions(const fs::path& file) {
    std::vector<std::string> removed;
    for (const fs::path& version : abandonedVersions(file))
        if (::unlink(version.c_str()) == 0) removed.push_back(version.filename().string());
    return removed;
}

}  // namespace varnoli::DurableFiles
