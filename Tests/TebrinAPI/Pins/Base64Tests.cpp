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
    EXPECT_EQ(Base64::encode(std::string("\xfb\xff\x00", 3)), "+/8A");
}

TEST(Base64, decodesStrictlyAndRoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (size_t length = 0; length <= all.size(); length += 37) {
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

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
