#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace varnoli {

// Keeps the user's data readable by the user alone: folders 0700, files 0600 from their first byte.
namespace PrivateFiles {

inline constexpr unsigned directoryMode = 0700;
inline constexpr unsigned fileMode = 0600;

enum class WriteOptions { atomic, inPlace };

struct TightenReport {
    std::vector<std::string> changed;   // paths whose mode changed, ascending
    std::vector<std::string> failures;  // "<path> (<reason>)", ascending
    std::optional<std::string> report() const;
    bool operator==(const TightenReport& other) const {
        return changed == other.changed && failures == other.failures;
    }
};

// Creates the folder and missing parents with mode 0700; throws std::filesystem::filesystem_error.
void createDirectory(const std::filesystem::path& dir);
// True when something already exists at the path or the creation succeeded.
bool ensureDirectory(const std::filesystem::path& dir);
// A folder for private files, checked at each use: made 0700 when missing; one that exists is
// taken only when it is a real folder (not a link) of this user, and is brought back to 0700.
// False when it cannot be made or belongs to someone else.
bool ensureOwnDirectory(const std::filesystem::path& dir);
// The folder `name` in `parent` (a shared place such as the temporary folder) when
// ensureOwnDirectory() takes it; when another user holds that name, a fresh folder
// "<name>-XXXXXX" made with mkdtemp for this process and checked the same way at each use.
// Empty when neither can be had.
std::filesystem::path ownDirectoryIn(const std::filesystem::path& parent, const std::string& name);
// Writes owner-only. `atomic`: a temporary file opened 0600 with O_EXCL beside the target, flushed
// to the disk, renamed over it, then the folder flushed (a failed flush is a failed write); `inPlace`: the file itself, created 0600 and brought to 0600 when it existed.
// Throws std::filesystem::filesystem_error when the bytes or the mode cannot be written.
void write(std::string_view bytes, const std::filesystem::path& file, WriteOptions options = WriteOptions::atomic);
void setFileMode(const std::filesystem::path& path);  // 0600; a failure is ignored
// Moves a file that did not read out of the way, to "<name>.bad-<UTC time>" beside it (with "-2",
// "-3" ... when that name is taken), so that a new file can take its place and what the old one
// held is kept for the user. Never follows a link; a regular file is brought to 0600. The new
// path, or an empty one with `error` set.
std::filesystem::path setAside(const std::filesystem::path& file, double now, std::error_code& error);
std::optional<unsigned> posixMode(const std::filesystem::path& path);  // masked with 0777
// The sweep of the data folder and the entries directly inside it.
TightenReport tighten(const std::filesystem::path& home);

}  // namespace PrivateFiles
}  // namespace varnoli
