#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnoli::ModelReadAhead {

// Reads the parts of the whisper model that are not in the page cache, so that whisper-cli,
// started at the stop key, loads the model from memory instead of the disk (a model of 1.6 GB
// leaves the cache while the computer does other work). Run while the user speaks, off the main
// thread: reading from the disk takes seconds. Parts already cached are not read again; only a
// regular file is read (a named pipe neither blocks nor is drained). The bytes read; none when the
// file could not be read.
std::optional<uint64_t> start(const std::filesystem::path& model);

}  // namespace varnoli::ModelReadAhead
