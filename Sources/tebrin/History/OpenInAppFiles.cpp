/*
 * Turns a history row into a file that another application can open, taking text from the row
 * itself and an image from the row's blob folder. textURL() and imageURL() check the row's cid
 * first, since it becomes part of a file name, and hand the bytes to materialize(). That function
 * works relative to an open folder handle and gives an empty result when a step fails.
 */
#include "tebrin/History/OpenInAppFiles.h"
#include "tebrin/History/OpenInAppFolders.h"

#include "Platform/Pasteboard.h"
#include "Platform/TypeIdentifiers.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::OpenInApp {
namespace {

// The bytes of a regular file, read without following a link at its last step.
std::optional<std::string> readPlainFile(int dirFd, const char* name, std::optional<size_t> expectedSize = {}) {
    // O_NONBLOCK keeps the open from waiting on a named pipe; the type is then checked on the
    // descriptor, so the file tested is the file read.
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    FolderHandle file(fd);
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (expectedSize && size_t(status.st_size) != *expectedSize) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (count < 0) return std::nullopt;
        bytes.append(buffer, size_t(count));
        // The file can grow after fstat(), so reading stops once it exceeds the expected size. A
        // file that shrank is caught by the caller's comparison.
        if (expectedSize && bytes.size() > *expectedSize) return std::nullopt;
    }
    return bytes;
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        // write() may accept only part: if it takes 60 of 100 bytes, the next call starts at
        // offset 60. A count of 0 is treated as failure, which keeps the loop from running
        // forever.
        ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count <= 0) return false;
        done += size_t(count);
    }
    return true;
}

// Puts the bytes into the scratch folder under `name`: a file already there is kept when it holds
// exactly these bytes; anything else there (another file, a link) is replaced by a new file made
// 0600 beside it with O_EXCL and renamed over the name.
std::optional<fs::path> materialize(const fs::path& dir, const std::string& name, const std::string& bytes) {
    if (!ensureScratchDir(dir)) return std::nullopt;
    FolderHandle folder(openOwnFolder(dir));
    if (folder.fd < 0) return std::nullopt;
    // An empty optional never equals a string, so a missing, linked or unreadable file leads on to
    // the write below.
    if (readPlainFile(folder.fd, name.c_str(), bytes.size()) == bytes) return dir / name;
    static std::atomic<unsigned> counter{0};
    // The process id and counter keep simultaneous calls apart, and staying in the same folder
    // lets the rename replace the name in one step.
    const std::string temporary = name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      PrivateFiles::fileMode);
    if (fd < 0) return std::nullopt;
    bool written = writeAll(fd, bytes);
    // close() stands first because && would skip it after a failed write and leave the descriptor
    // open.
    written = ::close(fd) == 0 && written;
    if (!written || ::renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) != 0) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return std::nullopt;
    }
    return dir / name;
}

// The extension of a file for the type; "png" when the desktop names none (or an odd one).
std::string extensionFor(const std::string& type) {
    auto extension = TypeIdentifiers::preferredFilenameExtension(type);
    // Letters and digits alone keep dots and separators out of the file name. The unsigned char
    // parameter matters, as isalnum() is undefined for most negative values.
    if (!extension || extension->empty() || extension->size() > 16 ||
        !std::all_of(extension->begin(), extension->end(), [](unsigned char c) { return std::isalnum(c); }))
        return "png";
    return *extension;
}

std::string scratchName(const ClipEntry& row, const std::string& extension) {
    return "clip-" + ContentID::shortId(row.cid) + "." + extension;
}

}  // namespace

std::optional<fs::path> textURL(const ClipEntry& row, const Places& places) {
    if (!row.text || row.text->empty() || !ContentID::isCID(row.cid)) return std::nullopt;
    return materialize(places.scratch, scratchName(row, "txt"), *row.text);
}

std::optional<fs::path> imageURL(const ClipEntry& row, const Places& places) {
    if (!row.types || row.types->empty() || !ContentID::isCID(row.cid)) return std::nullopt;
    std::vector<std::string> candidates = *row.types;
    if (auto png = std::find(candidates.begin(), candidates.end(), pasteboard_type::png); png != candidates.end())
        std::rotate(candidates.begin(), png, png + 1);
    const fs::path blobs = places.blobs.empty() ? Paths::blobsDir() : places.blobs;
    FolderHandle folder(::open((blobs / ContentID::shortId(row.cid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return std::nullopt;
    for (const std::string& type : candidates) {
        if (!BlobName::isPlain(type)) continue;
        auto bytes = readPlainFile(folder.fd, type.c_str());
        if (!bytes) continue;
        // A representation that cannot be written does not end the search; the next type is tried.
        if (auto url = materialize(places.scratch, scratchName(row, extensionFor(type)), *bytes)) return url;
    }
    return std::nullopt;
}

}  // namespace varnoli::OpenInApp
