#pragma once
// What may stand in the place of a JSON file the program reads, each with the words its reader
// gives for it: the hostile-file table the reader's unit tests and the running program's tests share.
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace varnoli::test {

struct HostileFile {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
};

// `object` is a readable JSON object: the file of mode 0000 holds it, so only its mode keeps it
// from a reader who is not root.
inline std::vector<HostileFile> hostileJsonFiles(const std::string& object) {
    namespace fs = std::filesystem;
    auto text = [](std::string bytes) { return [bytes](const fs::path& at) { writeFile(at, bytes); }; };
    return {
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "is not a regular file"},
        {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, "is not a regular file"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "is not a regular file"},
        {"a sparse 10 GB file",
         [](const fs::path& at) {
             writeFile(at, "{}");
             fs::resize_file(at, uintmax_t(10) << 30);
         },
         "is larger than 4194304 bytes"},
        {"invalid UTF-8", text("{\"a\": \"\xff\xfe\"}"), "is not valid JSON"},
        {"deep JSON", text("{\"a\": " + std::string(5000, '[') + std::string(5000, ']') + "}"), "nests deeper than 128 levels"},
        {"mode 0000",
         [object](const fs::path& at) {
             writeFile(at, object);
             fs::permissions(at, fs::perms::none);
         },
         "cannot be opened (Permission denied)"},
    };
}

// What shows that an entry was left alone: its type, inode and size, and unless `withMode` is false
// (a file set aside is made owner-only, and keeps its inode) its mode and the bytes of a small
// regular file.
inline std::string entryIdentity(const std::filesystem::path& path, bool withMode = true) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string identity = std::to_string(st.st_mode & S_IFMT) + " inode " + std::to_string(st.st_ino) + " size " +
                           std::to_string(st.st_size);
    if (!withMode) return identity;
    identity += " mode " + std::to_string(st.st_mode & 07777);
    if (S_ISREG(st.st_mode) && st.st_size < 4096) identity += " " + readFile(path);
    return identity;
}

// The entry beside `path` named as `path` and then `marker` (".bad-" for one set aside under a dated
// name) that is the entry `identity` (taken with `withMode` false) described; none if there is none.
inline std::optional<std::filesystem::path> foundAside(const std::filesystem::path& path, const std::string& marker,
                                                       const std::string& identity) {
    namespace fs = std::filesystem;
    const std::string prefix = path.filename().string() + marker;
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().starts_with(prefix) && entryIdentity(entry.path(), false) == identity)
            return entry.path();
    return std::nullopt;
}

}  // namespace varnoli::test
