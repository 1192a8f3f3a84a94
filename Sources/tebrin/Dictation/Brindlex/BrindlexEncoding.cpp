/*
 * Turns raw bytes into the text forms that a request carries: unpadded base64url and UUIDs. The
 * hash and the random text both pass through the same base64url encoder, and both UUID kinds start
 * as 16 random bytes that are partly overwritten before they are written as hexadecimal. Nothing
 * is kept between calls.
 */
#include "tebrin/Dictation/Brindlex/BrindlexEncoding.h"

#include <cctype>

#include "TebrinAPI/Foundations/Base64.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "tebrin/Dictation/Brindlex/P256Key.h"

#include <algorithm>

namespace varnoli {
namespace {

// The 8-4-4-4-12 text of 16 bytes.
std::string uuidText(const std::string& bytes) {
    const std::string hex = libcrypto::lowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The offsets count hexadecimal digits, two to a byte, so the input must be 16 bytes long: 8 +
    // 4 + 4 + 4 leaves 12 for the last group.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace

namespace BrindlexBase64URL {

std::string encode(std::string_view bytes) {
    std::string text = Base64::encode(bytes);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

std::string sha256(std::string_view text) {
    const auto digest = libcrypto::sha256(text);
    return encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string random(size_t bytes) { return encode(P256::randomBytes(bytes)); }

}  // namespace BrindlexBase64URL

namespace BrindlexIDs {

std::string uuidV7(std::chrono::system_clock::time_point now) {
    std::string bytes = P256::randomBytes(16);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const uint64_t ms = millis > 0 ? uint64_t(millis) : 0;
    // Big-endian, so that later times sort later as text: i = 0 takes bits 40 to 47, i = 5 the
    // lowest eight.
    for (int i = 0; i < 6; ++i) bytes[size_t(i)] = char((ms >> (8 * (5 - i))) & 0xFF);
    // The high four bits become the version and the low four stay random: 0xAB turns into 0x7B.
    bytes[6] = char(0x70 | (uint8_t(bytes[6]) & 0x0F));
    bytes[8] = char(0x80 | (uint8_t(bytes[8]) & 0x3F));
    return uuidText(bytes);
}

bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string uuidV4() {
    std::string bytes = P256::randomBytes(16);
    bytes[6] = char(0x40 | (uint8_t(bytes[6]) & 0x0F));
    bytes[8] = char(0x80 | (uint8_t(bytes[8]) & 0x3F));
    return uuidText(bytes);
}

}  // namespace BrindlexIDs
}  // namespace varnoli
