#include "tebrin/API/APIAudit.h"

#include "TebrinAPI/API/AuditLog.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {

APIAudit::APIAudit(std::filesystem::path path) : path_(std::move(path)) {}

APIAudit::~APIAudit() {
    if (fd_ >= 0) ::close(fd_);
}

APIAudit& APIAudit::shared() {
    static APIAudit* audit = new APIAudit(Paths::resolvedHome().home / fileName);  // lives as long as the process
    return *audit;
}

// Opened never through a link, and only when it is a plain file: a link or a pipe planted in its
// place gets no line.
int APIAudit::openedDescriptor() {
    if (fd_ >= 0) return fd_;
    struct stat status{};
    if (::lstat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) && AuditLog::shouldRotate(int64_t(status.st_size))) {
        std::string old = path_.string() + ".old";
        ::unlink(old.c_str());
        ::rename(path_.c_str(), old.c_str());
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    failure_ = fd_ < 0 ? std::strerror(errno) : "";
    if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd_);
        fd_ = -1;
        failure_ = "not a regular file";
    }
    if (fd_ >= 0) openFailureLogged_ = false;
    else if (!std::exchange(openFailureLogged_, true))
        appLog().log(LogLevel::error, "api: cannot open audit log at " + path_.string() + " (" + failure_ + ")");
    return fd_;
}

bool APIAudit::usable(std::string& reason) {
    std::lock_guard guard(lock_);
    if (openedDescriptor() >= 0 && !failing_) return true;
    reason = failure_;
    return false;
}

// The whole line or nothing: a short write (a full disk) is cut back off, so the next line never
// joins half of this one. The first failure is logged; the next after a line got through again.
bool APIAudit::write(const std::string& line) {
    std::lock_guard guard(lock_);
    int fd = openedDescriptor();
    if (fd < 0) return false;
    int error = 0;
    // A cut that failed earlier comes first, so that no line is appended to a piece of one.
    if (cutBackTo_ && ::ftruncate(fd, *cutBackTo_) != 0) error = errno;
    else cutBackTo_.reset();
    struct stat status{};
    const bool measured = !error && ::fstat(fd, &status) == 0;
    if (!error && !measured) error = errno;
    for (size_t done = 0; !error && done < line.size();) {
        ssize_t count = ::write(fd, line.data() + done, line.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) error = count < 0 ? errno : EIO;
        else done += size_t(count);
    }
    if (error && measured && ::ftruncate(fd, status.st_size) != 0) cutBackTo_ = status.st_size;
    if (!error) {
        failing_ = false;
        return true;
    }
    failure_ = std::strerror(error);
    if (std::exchange(failing_, true)) return false;
    appLog().log(LogLevel::error, "api: cannot write audit log at " + path_.string() + " (" + failure_ +
                                      "); requests that reach the history are refused until it can be written");
    return false;
}

}  // namespace varnoli
