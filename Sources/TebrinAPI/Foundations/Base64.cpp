#include "TebrinAPI/Foundations/Base64.h"

#include "TebrinAPI/Foundations/Libcrypto.h"

#include <climits>
#include <cstring>

namespace varnoli::Base64 {
namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL skips surrounding white space and leaves padding to the caller, so the shape is checked
// here first and the padding count is taken off the decoded length.
std::optional<size_t> paddingOf(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) return std::nullopt;
    }
    return padding;
}

}  // namespace

void encodeInto(std::string_view bytes, char* out) {
    // OpenSSL counts in int and ends its text with a NUL: whole slices are written in place, each
    // NUL landing where the next slice begins, and the last slice goes through a buffer of its own.
    constexpr size_t slice = 3 * 4096;
    if (bytes.empty()) return;
    const auto encodeSlice = [](unsigned char* to, std::string_view from) {
        return libcrypto::library().EVP_EncodeBlock(to, reinterpret_cast<const unsigned char*>(from.data()),
                                                    static_cast<int>(from.size()));
    };
    for (; bytes.size() > slice; bytes.remove_prefix(slice), out += encodedSize(slice))
        encodeSlice(reinterpret_cast<unsigned char*>(out), bytes.substr(0, slice));
    unsigned char last[encodedSize(slice) + 1];
    std::memcpy(out, last, static_cast<size_t>(encodeSlice(last, bytes)));
}

std::string encode(std::string_view bytes) {
    std::string out(encodedSize(bytes.size()), '\0');
    encodeInto(bytes, out.data());
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    std::optional<size_t> padding = paddingOf(text);
    if (!padding || text.size() > size_t(INT_MAX)) return std::nullopt;
    if (text.empty()) return std::string();
    std::string out(3 * text.size() / 4, '\0');
    int written = libcrypto::library().EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0 || static_cast<size_t>(written) < *padding) return std::nullopt;
    out.resize(static_cast<size_t>(written) - *padding);
    return out;
}

}  // namespace varnoli::Base64
