#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace varnoli {

// base64url without padding (RFC 4648, section 5), as every part of a proof and every PKCE value is
// written.
namespace BrindlexBase64URL {
std::string encode(std::string_view bytes);
// The SHA-256 of the text's UTF-8 bytes: always 43 characters.
std::string sha256(std::string_view text);
// That many bytes from the system's secure random source (32 give 43 characters).
std::string random(size_t bytes);
}  // namespace BrindlexBase64URL

namespace BrindlexIDs {
// A time-ordered UUID of version 7 (RFC 9562): the milliseconds since 1970 in its first 48 bits,
// the rest random; 36 characters of lower-case hexadecimal and hyphens.
std::string uuidV7(std::chrono::system_clock::time_point now);
// A random UUID of version 4, lower case.
std::string uuidV4();
// A UUID text: 8-4-4-4-12 hexadecimal digits of either case.
bool isUUID(std::string_view text);
}  // namespace BrindlexIDs

}  // namespace varnoli
