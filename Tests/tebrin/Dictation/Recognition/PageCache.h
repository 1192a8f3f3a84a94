#pragma once
#include "Support/TestSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace varnoli::test {

// The share of a file's pages in the page cache, as mincore sees them.
inline double cachedShare(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<size_t>(std::filesystem::file_size(path));
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    ::mincore(map, size, resident.data());
    ::munmap(map, size);
    ::close(fd);
    size_t cached = 0;
    for (unsigned char flags : resident) cached += flags & 1;
    return double(cached) / double(resident.size());
}

// A file of `bytes` written to the disk and dropped from the page cache; false where the file
// system keeps it cached all the same.
inline bool writeUncached(const std::filesystem::path& path, size_t bytes) {
    writeFile(path, std::string(bytes, 'w'));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return cachedShare(path) == 0;
}

}  // namespace varnoli::test
