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

}  // namespace varnoli::test
