#pragma once
#include <string_view>

// Names that come from outside (pasteboard types, the "id" of an old row) become names of files
// and folders in the blobs folder; only a plain name may, so none of them reaches outside its
// folder or over a folder's thumbnail.
namespace varnoli::BlobName {

inline constexpr std::string_view thumbnail = "thumb.png";

// True for a non-empty name without "/", without "..", without a NUL byte, other than "." and
// other than "thumb.png".
bool isPlain(std::string_view name);

}  // namespace varnoli::BlobName
