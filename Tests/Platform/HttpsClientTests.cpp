#include "Platform/HttpsClient.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(HttpsClient, ContentRangeStartIsReadOnlyFromAWellFormedByteRange) {
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"bytes 100-199/200", 100},
        {"bytes 0-0/*", 0},
        {"bytes 9223372036854775807-9223372036854775807/*", INT64_MAX},
        {"bytes 99999999999999999999-1/2", std::nullopt},  // past 64 bits
        {"bytes -5-9/10", std::nullopt},
        {"bytes */200", std::nullopt},
        {"bytes 100", std::nullopt},
        {"items 100-199/200", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, start] : cases) EXPECT_EQ(https::contentRangeStart(value), start) << value;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
