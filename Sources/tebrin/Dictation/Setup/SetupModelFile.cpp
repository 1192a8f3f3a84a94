#include "tebrin/Dictation/Setup/SetupModelFile.h"

#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"
#include "tebrin/Foundations/L10n.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::SetupModelFile {
namespace {

// whisper.cpp reads nothing but its own ggml format, which opens with this number (little-endian).
constexpr uint32_t ggmlMagic = 0x67676d6c;

std::string unreadable(const std::string& name, int error) {
    return L10n::localized("dictation.model.file.unreadable", {name, std::string(std::strerror(error))});
}

std::optional<std::string> whisperRefusal(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return unreadable(name, errno);
    if (!S_ISREG(info.st_mode)) return L10n::localized("dictation.model.file.notRegular", {name});
    // Non-blocking: a file swapped for a pipe after the look above still cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return unreadable(name, errno);
    uint32_t magic = 0;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? ::pread(fd, &magic, sizeof magic, 0) : 0;
    const int readError = errno;
    ::close(fd);
    if (!regular) return L10n::localized("dictation.model.file.notRegular", {name});
    if (got < 0) return unreadable(name, readError);
    // A file of a download's name is that download: one much smaller is an unfinished copy.
    for (const ModelAsset& asset : {ModelStore::turbo(), ModelStore::large(), ModelStore::medium(), ModelStore::small()})
        if (asset.filename == name && info.st_size < asset.minimumBytes)
            return L10n::localized("dictation.model.file.tooSmall", {name, ModelStore::sizeLabel(info.st_size), asset.sizeLabel});
    if (got != sizeof magic || magic != ggmlMagic) return L10n::localized("dictation.model.file.notWhisper", {name});
    // A model damaged within is refused when it is chosen, not at the first dictation.
    if (auto damaged = WhisperModelFile::refusal(path)) return damaged->forUser;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refusal(const std::filesystem::path& path, Kind kind) {
    if (kind == Kind::languageModel) return GgufFile::problem(path);
    return whisperRefusal(path);
}

}  // namespace varnoli::SetupModelFile
