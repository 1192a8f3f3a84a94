/*
 * Creates, writes, renames and tightens files and folders so that only their owner can use them.
 * Modes are set explicitly after creation, because the umask can alter what open() and mkdir()
 * were asked for. Folder creation builds up in layers: ownDirectoryIn() relies on
 * ensureOwnDirectory(), which calls ensureDirectory() and through it createDirectory(). Some
 * functions throw filesystem_error, while others report by a Boolean, an empty path, an error code
 * or a TightenReport.
 */
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include "Platform/DurableFiles.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::PrivateFiles {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Writes every byte and gives the file exactly 0600; closes the descriptor in every case.
void fillAndClose(int fd, std::string_view bytes, const fs::path& path) {
    int error = 0;
    // The mode given to open() is ignored for a file that already exists, so it is set on the
    // descriptor before any byte is written.
    if (fchmod(fd, fileMode) != 0) error = errno;
    size_t offset = 0;
    while (!error && offset < bytes.size()) {
        // One call may take fewer bytes than offered; offset advances by what was taken and the
        // loop sends the rest.
        ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else offset += size_t(n);
    }
    // Closing can report a delayed write error, which counts unless an earlier error is already
    // held.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) fail("cannot write private file", path, error);
}

// Flushed before it replaces the old file, then the folder: a crash leaves the old bytes or the new.
void writeAtomically(std::string_view bytes, const fs::path& file) {
    if (auto failure = DurableFiles::replace(file, bytes, fileMode))
        throw fs::filesystem_error(failure->step, failure->path, failure->error);
}

void writeInPlace(std::string_view bytes, const fs::path& file) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, so the link's
    // target is not truncated.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (fd < 0) fail("cannot open private file", file, errno);
    fillAndClose(fd, bytes, file);
}

// Brings one entry to `wanted`; records the change or the failure. An entry inside the data folder
// that was swapped for a link since it was looked at is refused, not followed; the data folder
// itself may be a link the user made.
void tightenEntry(const fs::path& path, unsigned current, unsigned wanted, TightenReport& report, int flags) {
    // An entry that already has the right mode is neither touched nor reported.
    if (current == wanted) return;
    if (::fchmodat(AT_FDCWD, path.c_str(), wanted, flags) == 0) report.changed.push_back(path.string());
    else report.failures.push_back(path.string() + " (" + std::strerror(errno) + ")");
}

}  // namespace

std::optional<std::string> TightenReport::report() const {
    auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
        return text;
    };
    // Failures take precedence: when there are any, the changes made are left out of the text.
    if (!failures.empty()) return "could not tighten permissions on " + join(failures);
    if (changed.empty()) return std::nullopt;
    return "tightened permissions on " + std::to_string(changed.size()) + " " +
           (changed.size() == 1 ? "entry" : "entries") + " under the data directory";
}

void createDirectory(const fs::path& dir) {
    std::vector<fs::path> missing;
    // Climbs from the wanted folder to the nearest existing one. For /a/b/c where only /a exists,
    // missing becomes /a/b/c, /a/b, and the loop below creates them in reverse, parents first.
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0) {
            // A file where the folder or one above it belongs is a failure, not a folder made.
            if (!S_ISDIR(st.st_mode)) fail("cannot create folder", p, ENOTDIR);
            break;
        }
        missing.push_back(p);
        // The root is its own parent, so without this the climb would not end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the check
        // above.
        if (::mkdir(it->c_str(), directoryMode) != 0 && errno != EEXIST) fail("cannot create folder", *it, errno);
        // The umask may have taken bits away; the folder gets exactly 0700.
        if (::chmod(it->c_str(), directoryMode) != 0) fail("cannot set folder mode", *it, errno);
    }
}

bool ensureDirectory(const fs::path& dir) {
    struct stat st{};
    // lstat() counts whatever holds the name, even a file or a dangling link, so true does not
    // promise a usable folder.
    if (::lstat(dir.c_str(), &st) == 0) return true;
    try {
        createDirectory(dir);
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

bool ensureOwnDirectory(const fs::path& dir) {
    // The result is ignored: the checks on the opened descriptor below decide.
    ensureDirectory(dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    // The order matters: the mode is changed only once type and owner are confirmed. All of it
    // goes through the descriptor, so the folder checked is the folder changed.
    bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               ((st.st_mode & 0777u) == directoryMode || ::fchmod(fd, directoryMode) == 0);
    ::close(fd);
    return own;
}

fs::path ownDirectoryIn(const fs::path& parent, const std::string& name) {
    const fs::path shared = parent / name;
    if (ensureOwnDirectory(shared)) return shared;
    // One fresh folder per shared name for the life of the process.
    static std::mutex mutex;
    static std::map<fs::path, fs::path> fresh;
    // Guards the map and also the making of the folder, so two threads asking for the same name
    // get the same one.
    std::lock_guard guard(mutex);
    // A reference into the map: a name seen for the first time starts as an empty path, and
    // assigning to it below stores the folder for later calls.
    fs::path& made = fresh[shared];
    if (!made.empty() && ensureOwnDirectory(made)) return made;
    // mkdtemp() replaces the X characters in this string itself, so it must be writable and holds
    // the real path afterwards.
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    made = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    return !made.empty() && ensureOwnDirectory(made) ? made : fs::path();
}

void write(std::string_view bytes, const fs::path& file, WriteOptions options) {
    if (options == WriteOptions::atomic) writeAtomically(bytes, file);
    else writeInPlace(bytes, file);
}

void setFileMode(const fs::path& path) { ::chmod(path.c_str(), fileMode); }

fs::path setAside(const fs::path& file, double now, std::error_code& error) {
    // Floor rather than truncation, so that times before 1970 round down as well: -0.5 becomes -1.
    const std::time_t whole = std::time_t(std::floor(now));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    fs::path aside;
    // Tries 99 names: the plain stamp first, then "-2" to "-99".
    for (int attempt = 1; attempt < 100; ++attempt) {
        aside = file;
        aside += std::string(".bad-") + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        // The kernel refuses a taken name in the same step as the rename, so an earlier file set
        // aside is not overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) break;
        if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return {};
        }
        // Left empty when the attempts run out, which is how the test after the loop knows that no
        // name was free.
        aside.clear();
    }
    if (aside.empty()) {
        error = std::make_error_code(std::errc::file_exists);
        return {};
    }
    error.clear();
    struct stat st{};
    // chmod() follows links, so the mode is set only after lstat() has shown a regular file.
    if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(aside.c_str(), fileMode);
    return aside;
}

std::optional<unsigned> posixMode(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return unsigned(st.st_mode) & 0777u;
}

TightenReport tighten(const fs::path& home) {
    TightenReport report;
    struct stat st{};
    if (::stat(home.c_str(), &st) != 0) return report;
    // The folder itself is followed when it is a link, hence stat() and no flags; the entries
    // inside use lstat() and AT_SYMLINK_NOFOLLOW.
    tightenEntry(home, unsigned(st.st_mode) & 0777u, directoryMode, report, 0);

    std::error_code error;
    // A listing error ends the sweep without being recorded; the report then holds what was done
    // up to that point.
    for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        struct stat entry{};
        if (::lstat(path.c_str(), &entry) != 0) continue;
        unsigned wanted = S_ISDIR(entry.st_mode) ? directoryMode : S_ISREG(entry.st_mode) ? fileMode : 0;
        if (wanted == 0) continue;  // links, sockets, pipes and devices keep their modes
        tightenEntry(path, unsigned(entry.st_mode) & 0777u, wanted, report, AT_SYMLINK_NOFOLLOW);
    }
    // Directory order is unspecified, so sorting makes two reports of the same changes compare
    // equal.
    std::sort(report.changed.begin(), report.changed.end());
    std::sort(report.failures.begin(), report.failures.end());
    return report;
}

}  // namespace varnoli::PrivateFiles
