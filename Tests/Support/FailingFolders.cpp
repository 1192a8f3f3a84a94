#include "Support/FailingFolders.h"

#include <fcntl.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace varnoli::test {
namespace fs = std::filesystem;

SmallDisk::SmallDisk(fs::path at) : folder(std::move(at)) {
    fs::create_directories(folder);
    mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
}

void SmallDisk::fill() const {
    int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

void SmallDisk::free() const { fs::remove(folder / "filler"); }

bool SmallDisk::reserveAtEnd(const fs::path& file, off_t bytes) const {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool reserved = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0;
    if (fd >= 0) ::close(fd);
    return reserved;
}

ReadOnlyFolder::ReadOnlyFolder(fs::path at) : folder(std::move(at)) {
    mounted = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        ::umount2(folder.c_str(), MNT_DETACH);
        mounted = false;
    }
    if (!mounted) ::chmod(folder.c_str(), 0500);
    refusesWrites = ::access(folder.c_str(), W_OK) != 0;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    else ::chmod(folder.c_str(), 0700);
}

void withFileModesEnforced(const std::function<void()>& work) {
    if (::geteuid() != 0) return work();
    std::thread([&] {
        ::setfsuid(65534);  // this thread only; it ends with the work
        work();
    }).join();
}

}  // namespace varnoli::test
