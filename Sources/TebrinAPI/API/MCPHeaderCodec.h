#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// MCP header values that are not plain printable ASCII travel as "=?base64?" + Base64 + "?=".
namespace MCPHeaderCodec {

// The value itself when every character is U+0021..U+007E and it does not already look wrapped;
// else the wrapped form of its UTF-8 bytes. The empty string stays empty.
std::string encoded(std::string_view value);
// The text inside a wrapped value (at least 11 characters with both sentinels); none when that
// text is not strict Base64 of UTF-8. Any other value comes back unchanged.
std::optional<std::string> decoded(std::string_view value);

}  // namespace MCPHeaderCodec
}  // namespace varnoli
