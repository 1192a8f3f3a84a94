#include "Platform/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::BoundedFile {

std::string Contents::reason(int64_t cap) const {
    switch (status) {
    case Status::read: return "";
    case Status::notRegularFile: return "is not a regular file";
    case Status::tooLarge: return "is larger than " + std::to_string(cap) + " bytes";
    case Status::cannotOpen:
    case Status::cannotRead: return std::strerror(error);
    }
    return "";
}

namespace {

Contents failed(Status status, int error = 0) {
    Contents contents;
    contents.status = status;
    contents.error = error;
    return contents;
}

}  // namespace

Contents read(const std::filesystem::path& path, int64_t cap, Links links) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return failed(Status::cannotOpen, errno);
    struct stat status{};
    Contents contents;
    if (::fstat(fd, &status) != 0) contents = failed(Status::cannotRead, errno);
    else if (!S_ISREG(status.st_mode)) contents = failed(Status::notRegularFile);
    else if (status.st_size > cap) contents = failed(Status::tooLarge);
    else {
        contents.status = Status::read;
        contents.bytes.reserve(size_t(status.st_size));
        char chunk[65536];
        for (;;) {
            // One byte past the cap is asked for, so that a file that grew is seen to be too large.
            size_t room = size_t(std::min<int64_t>(int64_t(sizeof chunk), cap - int64_t(contents.bytes.size()) + 1));
            ssize_t n = ::read(fd, chunk, room);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                contents = failed(Status::cannotRead, errno);
                break;
            }
            if (n == 0) break;
            if (int64_t(contents.bytes.size()) + n > cap) {
                contents = failed(Status::tooLarge);
                break;
            }
            contents.bytes.append(chunk, size_t(n));
        }
    }
    ::close(fd);
    return contents;
}

}  // namespace varnoli::BoundedFile
