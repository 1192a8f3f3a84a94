/*
 * Wraps header values that could not travel as they stand and unwraps them on receipt. A wrapped
 * value is tested by its two sentinels, and both directions share that test.
 */
#include "TebrinAPI/API/MCPHeaderCodec.h"

#include "TebrinAPI/API/HTTPWire.h"
#include "TebrinAPI/Foundations/Base64.h"

#include <algorithm>

namespace varnoli {
namespace {

constexpr std::string_view prefix = "=?base64?";
constexpr std::string_view suffix = "?=";

bool looksWrapped(std::string_view value) { return value.starts_with(prefix) && value.ends_with(suffix); }

// Bytes outside 0x21..0x7E cover the blank, the controls and every byte of a non-ASCII character.
bool isPlainPrintable(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
}

}  // namespace

std::string MCPHeaderCodec::encoded(std::string_view value) {
    // A plain value that already looks wrapped is wrapped again; otherwise decoded would strip
    // sentinels that belong to the text.
    if (isPlainPrintable(value) && !looksWrapped(value)) return std::string(value);
    return std::string(prefix) + Base64::encode(value) + std::string(suffix);
}

std::optional<std::string> MCPHeaderCodec::decoded(std::string_view value) {
    // "=?base64?=" passes both sentinel tests by sharing one "?", and 10 - 9 - 2 would wrap
    // around.
    if (value.size() < prefix.size() + suffix.size() || !looksWrapped(value)) return std::string(value);
    auto bytes = Base64::decode(value.substr(prefix.size(), value.size() - prefix.size() - suffix.size()));
    if (!bytes || !HTTPWire::isUTF8(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace varnoli
