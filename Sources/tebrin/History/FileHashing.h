#pragma once
#include "Platform/Clock.h"
#include "tebrin/History/ClipEntry.h"

#include <optional>
#include <string>
#include <vector>

// The history row of copied files, each hashed while it is read.
namespace varnoli::FileHashing {

// One file element per readable path, in the given order: name, bytes, hex digest and path.
// A regular file is hashed whole (1 MiB at a time); a folder is never read and gets an
// identity from its path instead (no bytes, no digest), so two folders never share one; other
// special files (pipes, devices, sockets) and paths that are missing or cannot be opened are
// left out. The cid is the file's own for one element, else over the digests in order. None when
// no path is left.
std::optional<ClipEntry> makeFileEntry(const std::vector<std::string>& paths, const Clock& clock = systemClock());

// The digest standing for a folder among the digests of a row: hex SHA-256 of "folder", 0x00
// and the path.
std::string folderDigest(const std::string& path);

}  // namespace varnoli::FileHashing
