#pragma once
#include <filesystem>
#include <functional>
#include <sys/types.h>

// Folders whose writes or reads fail as they do on a user's machine, made so that they fail for the
// superuser too (who writes into read-only folders and reads files of mode 0000): CI runs as root.
namespace varnoli::test {

// A small file system of the test's own in place of a folder, taken away at the end. `mounted` is
// false where mounting is not allowed (not root).
struct SmallDisk {
    std::filesystem::path folder;
    bool mounted = false;
    explicit SmallDisk(std::filesystem::path at);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Takes every free block; the file holding them is given back with free().
    void fill() const;
    void free() const;
    // Keeps room for `bytes` more at the end of the file (made when missing) that fill() does not
    // take: appends to it still succeed on the full disk.
    bool reserveAtEnd(const std::filesystem::path& file, off_t bytes) const;
};

// A folder that refuses writes while the object lives: mounted read-only over itself where that
// is allowed (root), else given mode 0500. `refusesWrites` says whether it took.
struct ReadOnlyFolder {
    std::filesystem::path folder;
    bool mounted = false;
    bool refusesWrites = false;
    explicit ReadOnlyFolder(std::filesystem::path at);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
};

// Runs `work` as a user's process would meet the files' modes: for root, on a thread of its own
// whose file-system user is "nobody" (which takes away root's right to read and write past a
// mode); otherwise here.
void withFileModesEnforced(const std::function<void()>& work);

}  // namespace varnoli::test
