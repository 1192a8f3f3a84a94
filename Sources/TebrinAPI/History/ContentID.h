#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Content identifiers: "sha256:" and 64 lower-case hex digits of the SHA-256 of a kind word, one
// 0x00 byte and the content's canonical bytes. Two copies of the same content get the same
// identifier, so rows merge, pins match across machines and blob folders are named by content.
namespace varnoli::ContentID {

inline constexpr std::string_view prefix = "sha256:";
inline constexpr std::string_view kindText = "text";
inline constexpr std::string_view kindFile = "file";
inline constexpr std::string_view kindImage = "image";

// One pasteboard representation of an image: a type identifier ("public.png") and its bytes.
using Representation = std::pair<std::string, std::string>;

struct FileScan {
    std::string sha256;  // plain 64-digit hex digest of the bytes read
    std::string cid;     // the "file" identifier over the same bytes
    int64_t bytes = 0;
    bool operator==(const FileScan&) const = default;
};

// The identifier over `kind` 0x00 `canonicalBytes`; any kind word is accepted.
std::string of(std::string_view kind, std::string_view canonicalBytes);
// The text's bytes exactly: no normalisation, no trimming.
std::string text(std::string_view text);
// Several files: their hex digests joined by line feeds, in the given order; none for no digests.
std::optional<std::string> files(const std::vector<std::string>& digests);
// The representations sorted by type (byte order, equal types keep their order), each written as
// type LF decimal-size LF data.
std::string image(const std::vector<Representation>& representations);
// Hashes a regular file (following symbolic links) in 1 MiB chunks. None when the path is not a
// regular file or cannot be opened; folders, pipes and devices are never opened, so a named pipe
// cannot block the caller. A read error ends the scan with what was read before it.
std::optional<FileScan> scanFile(const std::filesystem::path& path);
// The identifier without "sha256:" (when present), cut to 16 characters: names blob folders,
// thumbnails and scratch files.
std::string shortId(std::string_view id);
// True for a name that shortId() makes of an identifier: 16 characters of 0-9 and a-f.
bool isShortId(std::string_view name);
// True for "sha256:" followed by exactly 64 characters of 0-9 and a-f.
bool isCID(std::string_view value);
// The same for a value found in a parsed JSON object (null pointer: the member is absent).
bool isCID(const nlohmann::json* value);

// The byte order of type texts used by image(): unsigned bytes, a prefix before its extensions.
bool lessByUTF8(std::string_view a, std::string_view b);

}  // namespace varnoli::ContentID
