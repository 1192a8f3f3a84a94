#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// Files read whole from outside the process: documents the user names, settings, the files of a
// shared folder, files in the data folder that another program may have replaced. Each is opened
// without waiting (a named pipe in a file's place cannot hold the reader), read only when it is a
// regular file, and never beyond the cap its format allows, so that a huge or sparse file cannot
// take the process's memory.
namespace varnoli::BoundedFile {

enum class Status { read, cannotOpen, notRegularFile, tooLarge, cannotRead };

struct Contents {
    Status status = Status::cannotOpen;
    int error = 0;      // the system's error number when the file could not be opened or read
    std::string bytes;  // the whole file when it was read
    bool ok() const { return status == Status::read; }
    // Why the file was not read, for a log line or a message: "is not a regular file", "is larger
    // than 1048576 bytes", or the system's description of the error.
    std::string reason(int64_t cap) const;
};

enum class Links { follow, refuse };

// The file's bytes, at most `cap` of them; a file that holds more (or grows past it while it is
// read) is `tooLarge` and nothing of it is kept.
Contents read(const std::filesystem::path& path, int64_t cap, Links links = Links::follow);

}  // namespace varnoli::BoundedFile
