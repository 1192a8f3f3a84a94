#include "TebrinAPI/Foundations/Base64.h"

#include "TebrinAPI/Foundations/Libcrypto.h"

#include <climits>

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

std::string encode(std::string_view bytes) {
    // OpenSSL counts in int: encode larger inputs in slices of whole 3-byte groups.
    constexpr size_t slice = 3 * (size_t(INT_MAX) / 4);
    if (bytes.size() > slice) return encode(bytes.substr(0, slice)) + encode(bytes.substr(slice));
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    int written = libcrypto::library().EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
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
