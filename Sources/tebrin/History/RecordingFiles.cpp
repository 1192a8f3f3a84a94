#include "tebrin/History/RecordingFiles.h"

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

void move(const fs::path& from, const fs::path& to, Replace replace) {
    struct stat status{};
    if (replace == Replace::no && ::lstat(to.c_str(), &status) == 0) fail(to, EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) fail(from, errno);
    auto bytes = StoreFiles::read(from);
    if (!bytes) fail(from, EIO);
    PrivateFiles::write(*bytes, to, PrivateFiles::WriteOptions::atomic);
    ::unlink(from.c_str());
}

}  // namespace varnoli::RecordingFiles
