#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// Standard Base64 (RFC 4648 alphabet, padded, no line breaks). Bytes travel in std::string.
namespace Base64 {

std::string encode(std::string_view bytes);
// The length of the encoded text of that many bytes.
constexpr size_t encodedSize(size_t bytes) { return 4 * ((bytes + 2) / 3); }
// Writes exactly encodedSize(bytes.size()) characters at `out`, so a large text can be written
// straight into the buffer it ends up in.
void encodeInto(std::string_view bytes, char* out);
// Strict: the length is a multiple of four, every character is of the alphabet and "=" stands only
// as the one or two last characters. Anything else (white space included) gives none.
std::optional<std::string> decode(std::string_view text);

}  // namespace Base64
}  // namespace varnoli
