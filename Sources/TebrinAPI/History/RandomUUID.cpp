#include "TebrinAPI/History/RandomUUID.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <random>

namespace varnoli {
namespace {

std::string format(bool upper) {
    std::array<unsigned char, 16> bytes{};
    fillRandom(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace

std::string newUUID() { return format(false); }
std::string newUppercaseUUID() { return format(true); }

void fillRandom(unsigned char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t got = ::getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // No kernel generator (before Linux 3.17): the C++ library's device stands in.
            std::random_device device;
            for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(device());
            return;
        }
        bytes += got;
        count -= size_t(got);
    }
}

std::string randomUpperHex(size_t count) {
    std::string bytes(count, '\0');
    fillRandom(reinterpret_cast<unsigned char*>(bytes.data()), count);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) text += {digits[byte >> 4], digits[byte & 0xF]};
    return text;
}

}  // namespace varnoli
