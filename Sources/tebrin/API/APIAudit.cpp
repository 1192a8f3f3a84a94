#include "tebrin/API/APIAudit.h"

#include "TebrinAPI/API/AuditLog.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"

#include <cerrno>
#include <cstdio>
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

int APIAudit::openedDescriptor() {
    if (resolved_) return fd_;
    resolved_ = true;
    struct stat status{};
    if (::stat(path_.c_str(), &status) == 0 && AuditLog::shouldRotate(int64_t(status.st_size))) {
        std::string old = path_.string() + ".old";
        ::unlink(old.c_str());
        ::rename(path_.c_str(), old.c_str());
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) appLog().log(LogLevel::error, "api: cannot open audit log at " + path_.string());
    return fd_;
}

void APIAudit::write(const std::string& line) {
    std::lock_guard guard(lock_);
    int fd = openedDescriptor();
    if (fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
        ssize_t count = ::write(fd, line.data() + done, line.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        done += size_t(count);
    }
}

}  // namespace varnoli
