#pragma once
#include <filesystem>

// Moving dictation recordings into the data folder's "audio" folder.
namespace varnoli::RecordingFiles {

enum class Replace { no, yes };

// Moves a regular file by one rename, which with Replace::yes swaps it over an existing target in
// one step. Across file systems the bytes are first written owner-only beside the target and
// renamed into place; only then is the source removed. Throws std::filesystem::filesystem_error;
// on failure the target is as it was.
void move(const std::filesystem::path& from, const std::filesystem::path& to, Replace replace);

}  // namespace varnoli::RecordingFiles
