/*
 * Checks that BoundedJson::parse agrees with the nlohmann parser on ordinary documents and puts a
 * limit on nesting. Failure is reported as a discarded value, not an exception, so the tests ask
 * is_discarded() after each bad input. Documents at and past the limit are generated, once as
 * arrays and once as objects.
 */
#include "Platform/BoundedJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// `levels` arrays or objects, one inside the other, around a number.
std::string nested(int levels, bool objects) {
    // Two levels of objects give {"a":{"a":1}}. There are no spaces, so the text can be compared
    // directly with what dump() prints.
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    text += "1";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

TEST(BoundedJson, NestingUpToTheLimitParsesAndOneLevelMoreIsMalformed) {
    const int limit = BoundedJson::maxDepth;
    for (bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "objects" : "arrays");
        nlohmann::json atLimit = BoundedJson::parse(nested(limit, objects));
        ASSERT_FALSE(atLimit.is_discarded());
        EXPECT_EQ(atLimit.dump(), nested(limit, objects));
        // The far larger depths would also show a parser that recurses once per level and runs out
        // of stack.
        for (int levels : {limit + 1, 2000, 100000})
            EXPECT_TRUE(BoundedJson::parse(nested(levels, objects)).is_discarded()) << levels;
    }
    // Deep in one member among shallow ones: the whole document is refused, not pruned.
    const std::string deepMember = R"({"id":1,"params":)" + nested(limit + 1, true) + R"(,"z":2})";
    EXPECT_TRUE(BoundedJson::parse(deepMember).is_discarded());
}

TEST(BoundedJson, ReadsWhatJSONReadsAndNothingElse) {
    EXPECT_EQ(BoundedJson::parse(R"( {"a":[1,2.5,"x",null,true,{}],"b":{}} )"),
              nlohmann::json::parse(R"({"a":[1,2.5,"x",null,true,{}],"b":{}})"));
    EXPECT_EQ(BoundedJson::parse("\"text\""), "text");
    for (std::string bad : {"", "{", "{\"a\":}", "[1,]", "{} {}", "nul", "\"\\q\""})
        EXPECT_TRUE(BoundedJson::parse(bad).is_discarded()) << bad;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
