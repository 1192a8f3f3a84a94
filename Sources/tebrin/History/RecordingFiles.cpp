#include "tebrin/History/RecordingFiles.h"

#include "Platform/BoundedFile.h"
#include "Platform/DurableFiles.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::RecordingFiles {
namespace fs = std::filesystem;

namespace {

// A WAV file counts its bytes in 32 bits: no recording of ours is larger.
constexpr int64_t maxRecordingBytes = int64_t(UINT32_MAX) + 8;

[[noreturn]] void fail(const fs::path& path, int error) {
    throw fs::filesystem_error("cannot move recording", path, std::error_code(error, std::generic_category()));
}

}  // namespace

// The recording's bytes reach the disk before it takes its name, and the name before the move
// returns, as for every file that replaces another.
void move(const fs::path& from, const fs::path& to, Replace replace) {
    struct stat status{};
    if (replace == Replace::no && ::lstat(to.c_str(), &status) == 0) fail(to, EEXIST);
    if (auto failure = DurableFiles::syncFile(from)) fail(from, failure->error.value());
    if (::rename(from.c_str(), to.c_str()) == 0) {
        if (auto failure = DurableFiles::syncFolderOf(to)) fail(to, failure->error.value());
        return;
    }
    if (errno != EXDEV) fail(from, errno);
    BoundedFile::Contents bytes = BoundedFile::read(from, maxRecordingBytes);
    if (!bytes.ok()) fail(from, bytes.error ? bytes.error : bytes.status == BoundedFile::Status::tooLarge ? EFBIG : EINVAL);
    PrivateFiles::write(bytes.bytes, to, PrivateFiles::WriteOptions::atomic);
    ::unlink(from.c_str());
}

}  // namespace varnoli::RecordingFiles
