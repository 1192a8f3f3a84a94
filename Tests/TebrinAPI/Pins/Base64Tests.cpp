/*
 * Checks Base64 in both directions with fixed vectors, strict refusal of other forms, and encoding
 * into a caller's buffer without touching the bytes around it.
 */
#include "TebrinAPI/Foundations/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(Base64, encodesPaddedStandardAlphabet) {
    EXPECT_EQ(Base64::encode(""), "");
    EXPECT_EQ(Base64::encode("f"), "Zg==");
    EXPECT_EQ(Base64::encode("fo"), "Zm8=");
    EXPECT_EQ(Base64::encode("foo"), "Zm9v");
    // The bits split into 62, 63, 60 and 0, which covers "+" and "/"; the count keeps the zero
    // byte.
    EXPECT_EQ(Base64::encode(std::string("\xfb\xff\x00", 3)), "+/8A");
}

TEST(Base64, decodesStrictlyAndRoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (size_t length = 0; length <= all.size(); length += 37) {
        // The extra bytes vary the remainder by three: 37 grows to 38, 74 to 76, and 111 stays, so
        // two, one and no padding characters all occur.
        std::string bytes = all.substr(0, length) + all.substr(0, length % 3);
        EXPECT_EQ(Base64::decode(Base64::encode(bytes)), bytes) << length;
    }
    EXPECT_EQ(Base64::decode("Zg=="), "f");
    EXPECT_EQ(Base64::decode(""), "");
    for (const char* bad : {"Zg", "Zg=", "Zg= ", " Zg==", "Zg==\n", "Z g=", "Zm9v\nZm9v", "Z===", "====", "Zg=a",
                            "Zm-v", "Zm_v", "Zm9v====", "=Zm9"}) {
        EXPECT_EQ(Base64::decode(bad), std::nullopt) << bad;
    }
}

TEST(Base64, writesALongTextInPlaceWithNothingPastItsEnd) {
    // Lengths around the slices OpenSSL is given, each ending in a different remainder.
    for (size_t length : {12287u, 12288u, 12289u, 3u * 12288u + 2u, 100001u}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
        // One guard character on each side. OpenSSL's block encoder ends its output with a zero
        // byte, which would overwrite the last guard if it were left there.
        std::string buffer(Base64::encodedSize(length) + 2, '#');
        Base64::encodeInto(bytes, buffer.data() + 1);
        EXPECT_EQ(buffer.front(), '#') << length;
        EXPECT_EQ(buffer.back(), '#') << length;
        EXPECT_EQ(Base64::decode(buffer.substr(1, buffer.size() - 2)), bytes) << length;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
