#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Files that replace an older version in one step, flushed to the disk before they take its name,
// so that after a crash or a power loss the name holds the old bytes or the new ones, whole.
namespace varnoli::DurableFiles {

struct Failure {
    std::string step;  // what could not be done, e.g. "cannot flush file"
    std::filesystem::path path;
    std::error_code error;
};

// Writes the bytes to a new file beside `file` (created exclusively with exactly `mode`, never
// through a link, named `file` + ".tmp-" + 12 random letters and digits, and locked while it is
// written), flushes it, renames it over `file` and flushes the folder. A failure before the rename
// leaves `file` as it was and removes the new file; a failed flush is a failed write.
std::optional<Failure> replace(const std::filesystem::path& file, std::string_view bytes, unsigned mode);
// Writes every byte to `fd` (the new file, empty, open for reading and writing); 0 or an errno.
using Fill = std::function<int(int fd)>;
int writeAll(int fd, std::string_view bytes);
// replace() with the bytes `fill` writes. When the file took its place and `kept` is given, it
// receives a descriptor of it, open for reading, which the caller closes.
std::optional<Failure> replaceWith(const std::filesystem::path& file, unsigned mode, const Fill& fill,
                                   int* kept = nullptr);
// Removes the new files of replace() in `folder` that a writer left behind when it was killed:
// those of its naming that no live process holds locked. The names of the files removed. With
// `refuse`, a link in the folder's place is not followed and nothing is removed.
enum class FolderLink { follow, refuse };
std::vector<std::string> removeAbandoned(const std::filesystem::path& folder, FolderLink link = FolderLink::follow);
// The new files of replace() for `file` that a killed writer left (regular files of its naming
// that no live process holds), in the order of their names: the caller may judge one whole and
// move it into place. The folder is never reached through a link.
std::vector<std::filesystem::path> abandonedVersions(const std::filesystem::path& file);
// Removes those new files of `file`; the names of the files removed.
std::vector<std::string> removeAbandonedVersions(const std::filesystem::path& file);
// Flushes a regular file written elsewhere (opened without following a link) before it is moved
// into place.
std::optional<Failure> syncFile(const std::filesystem::path& path);
// Flushes the folder that holds `path`, so that a rename or a creation in it is on the disk.
std::optional<Failure> syncFolderOf(const std::filesystem::path& path);

// The flush every write above goes through (fsync by default); tests observe it or make it fail.
using SyncFunction = int (*)(int fd);
void setSyncFunction(SyncFunction function);  // nullptr restores fsync

}  // namespace varnoli::DurableFiles
