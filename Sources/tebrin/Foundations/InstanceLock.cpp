/*
 * Claims a file with flock and keeps the claim for as long as the descriptor stays open. Acquiring
 * ends in one of three ways: an object that holds the lock, an object with descriptor -1 when the
 * file cannot be opened or locked, or none when another holder has it. Moving hands the descriptor
 * on, so a single object closes it.
 */
#include "tebrin/Foundations/InstanceLock.h"

#include "tebrin/Foundations/Logger.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace varnoli {

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file) {
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
    // the lock beyond this process.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        appLog().log(LogLevel::warn, "instance: cannot open the lock " + file.string() + ": " +
                                         describe(std::error_code(errno, std::generic_category())));
        return InstanceLock(-1);
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return InstanceLock(fd);
    // Saved first because close may overwrite errno.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    appLog().log(LogLevel::warn, "instance: cannot lock " + file.string() + ": " +
                                     describe(std::error_code(error, std::generic_category())));
    return InstanceLock(-1);
}

bool InstanceLock::isHeldElsewhere(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A shared claim fails only against the holder's exclusive one, and is gone with the close.
    int result;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // Closing gives up the lock held so far.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace varnoli
