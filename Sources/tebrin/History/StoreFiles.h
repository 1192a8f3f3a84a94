#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Small file helpers of the history store and its migration.
namespace varnoli::StoreFiles {

// The path with "." and ".." resolved lexically and no trailing separator; links are not resolved.
std::filesystem::path standardized(const std::filesystem::path& path);
// True when the file lies directly in `folder`, both paths standardised.
bool isDirectlyIn(const std::filesystem::path& file, const std::filesystem::path& folder);
// The bytes of a regular file; none when it cannot be opened or read, is no regular file, or holds
// more than `limit` bytes (BoundedFile::read, for a caller that needs to know why).
std::optional<std::string> read(const std::filesystem::path& path, int64_t limit);
// True when the regular file holds exactly the pieces that `next` gives one after another (none:
// no more), read and compared a chunk at a time; false too when it cannot be read or is a link.
// When it does and `kept` is given, that receives the file's descriptor, which the caller closes.
bool holdsExactly(const std::filesystem::path& path, const std::function<std::optional<std::string_view>()>& next,
                  int* kept = nullptr);

}  // namespace varnoli::StoreFiles
