#include "tebrin/History/RecordingFiles.h"

#include "Platform/DurableFiles.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/History/StoreFiles.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::RecordingFiles {
namespace fs = std::filesystem;

namespace {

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
    auto bytes = StoreFiles::read(from);
    if (!bytes) fail(from, EIO);
    PrivateFiles::write(*bytes, to, PrivateFiles::WriteOptions::atomic);
    ::unlink(from.c_str());
}

}  // namespace varnoli::RecordingFiles
