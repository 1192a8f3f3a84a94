#include "tebrin/Dictation/Recognition/ModelReadAhead.h"

#include "tebrin/Foundations/Logger.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace varnoli::ModelReadAhead {
namespace {

// Which pages of the file are in the page cache; all marked absent when the kernel does not say.
// The mapping is only asked, never read: a file cut short meanwhile cannot fault.
std::vector<unsigned char> residentPages(int fd, uint64_t size, uint64_t page) {
    std::vector<unsigned char> resident((size + page - 1) / page, 0);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return resident;
    if (::mincore(map, size, resident.data()) != 0) std::fill(resident.begin(), resident.end(), 0);
    ::munmap(map, size);
    return resident;
}

// Reads the pages marked absent, a run at a time; the bytes read.
uint64_t readAbsent(int fd, const std::vector<unsigned char>& resident, uint64_t page) {
    std::vector<char> buffer(1 << 20);
    const uint64_t pagesPerRead = buffer.size() / page;
    uint64_t read = 0;
    for (uint64_t at = 0; at < resident.size();) {
        if (resident[at] & 1) {
            ++at;
            continue;
        }
        uint64_t run = 1;
        while (run < pagesPerRead && at + run < resident.size() && !(resident[at + run] & 1)) ++run;
        const ssize_t got = ::pread(fd, buffer.data(), run * page, static_cast<off_t>(at * page));
        if (got <= 0) break;  // cut short or unreadable: whisper-cli will say so itself
        read += static_cast<uint64_t>(got);
        at += run;
    }
    return read;
}

}  // namespace

std::optional<uint64_t> start(const std::filesystem::path& model) {
    const int fd = ::open(model.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<uint64_t> read;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        const auto size = static_cast<uint64_t>(status.st_size);
        read = size == 0 ? 0 : readAbsent(fd, residentPages(fd, size, page), page);
    }
    ::close(fd);
    if (read && *read > 0)
        appLog().log(LogLevel::info, "whisper: model read ahead, " + std::to_string(*read) + " bytes were not cached — " +
                                         model.string());
    return read;
}

}  // namespace varnoli::ModelReadAhead
