#include "tebrin/History/WrittenRows.h"

#include "Platform/DurableFiles.h"
#include "tebrin/History/HistoryLine.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace varnoli {

namespace {

int64_t nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// Copies `length` bytes at `offset` of `from` to the end of what was written to `to`, by the
// kernel where it can, else through a buffer.
int copyRange(int from, uint64_t offset, uint64_t length, int to) {
    auto at = off64_t(offset);
    while (length > 0) {
        ssize_t n = ::copy_file_range(from, &at, to, nullptr, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
        if (n <= 0) return n < 0 ? errno : EIO;  // the file held grew shorter
        length -= uint64_t(n);
    }
    char buffer[1 << 16];
    while (length > 0) {
        ssize_t n = ::pread(from, buffer, std::min<uint64_t>(length, sizeof buffer), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        if (int error = DurableFiles::writeAll(to, std::string_view(buffer, size_t(n)))) return error;
        at += n;
        length -= uint64_t(n);
    }
    return 0;
}

}  // namespace

WrittenRows::~WrittenRows() { forget(); }

void WrittenRows::forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    rows_.clear();
    ends_.clear();
}

void WrittenRows::remember(int fd, std::vector<StoredRow> rows, std::vector<uint64_t> ends) {
    forget();
    struct stat status{};
    if (fd < 0 || ::fstat(fd, &status) != 0 || rows.size() != ends.size()) {
        if (fd >= 0) ::close(fd);
        return;
    }
    fd_ = fd;
    rows_ = std::move(rows);
    ends_ = std::move(ends);
    size_ = status.st_size;
    modified_ = nanoseconds(status.st_mtim);
    changed_ = nanoseconds(status.st_ctim);
}

bool WrittenRows::fileUnchanged() const {
    struct stat status{};
    return fd_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_size == size_ &&
           nanoseconds(status.st_mtim) == modified_ && nanoseconds(status.st_ctim) == changed_ &&
           uint64_t(size_) == (ends_.empty() ? 0 : ends_.back());
}

int WrittenRows::write(int fd, const std::vector<StoredRow>& rows, std::vector<uint64_t>& ends) {
    if (fileUnchanged()) {
        if (copyLines(fd, rows, ends) == 0) return 0;
        // Whatever went wrong with the file held, the rows themselves are whole: encode them all.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return errno;
    }
    forget();
    std::string buffer;
    buffer.reserve(rows.size() * 384);
    ends.clear();
    ends.reserve(rows.size());
    for (const StoredRow& row : rows) {
        HistoryLine::encode(row.row(), buffer);
        ends.push_back(buffer.size());
    }
    return DurableFiles::writeAll(fd, buffer);
}

// The rows found in the file held, in runs of lines that lie one after the other there, are
// copied a run at a time; the others are encoded, a run of them at a time.
int WrittenRows::copyLines(int fd, const std::vector<StoredRow>& rows, std::vector<uint64_t>& ends) const {
    std::unordered_map<const void*, size_t> held;  // built only when a row is not where expected
    auto find = [&](const StoredRow& row, size_t expected) -> size_t {
        // A row or a few dropped since (the oldest beyond the limit) are passed over in place.
        for (size_t i = expected; i < std::min(expected + 8, rows_.size()); ++i)
            if (rows_[i].sameAs(row)) return i;
        if (held.empty())
            for (size_t i = 0; i < rows_.size(); ++i) held.emplace(rows_[i].identity(), i);
        auto found = held.find(row.identity());
        return found == held.end() ? rows_.size() : found->second;
    };
    auto begin = [&](size_t i) { return i == 0 ? 0 : ends_[i - 1]; };
    ends.clear();
    ends.reserve(rows.size());
    std::string encoded;
    uint64_t written = 0, runStart = 0, runEnd = 0;  // the run of held lines not copied yet
    size_t next = 0;
    auto flush = [&]() -> int {
        if (runEnd > runStart) {
            if (int error = copyRange(fd_, runStart, runEnd - runStart, fd)) return error;
            runStart = runEnd = 0;
        }
        if (encoded.empty()) return 0;
        int error = DurableFiles::writeAll(fd, encoded);
        encoded.clear();
        return error;
    };
    for (const StoredRow& row : rows) {
        size_t at = find(row, next);
        uint64_t length;
        if (at < rows_.size()) {
            if (!encoded.empty() || runEnd != begin(at)) {
                if (int error = flush()) return error;
                runStart = runEnd = begin(at);
            }
            length = ends_[at] - begin(at);
            runEnd += length;
            next = at + 1;
        } else {
            if (runEnd > runStart)
                if (int error = flush()) return error;
            size_t before = encoded.size();
            HistoryLine::encode(row.row(), encoded);
            length = encoded.size() - before;
        }
        written += length;
        ends.push_back(written);
    }
    return flush();
}

}  // namespace varnoli
