#include "TebrinAPI/Pins/FractionalIndex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Key = std::optional<std::string>;
using Keys = std::vector<std::string>;
constexpr auto none = std::nullopt;

TEST(FractionalIndex, validityRequiresDigitsAndNoTrailingZero) {
    for (const char* key : {"V", "0V", "zz", "Az9", "0000V"}) EXPECT_TRUE(FractionalIndex::isValid(key)) << key;
    for (const char* key : {"", "0", "V0", "a-b", "V ", "\xc3\xa9"}) EXPECT_FALSE(FractionalIndex::isValid(key)) << key;
}

TEST(FractionalIndex, betweenGivesTheWorkedKeys) {
    struct Case { Key lower, upper, expected; };
    const Case cases[] = {
        {none, none, "V"},     {"V", none, "k"},        {none, "V", "F"},      {"V", "X", "W"},
        {"V", "W", "VV"},      {"z", none, "zV"},       {none, "1", "0V"},     {none, "01", "00V"},
        {"1", "11", "10V"},    {"1", "1V", "1F"},       {"49", "5", "4Z"},     {none, "0001", "0000V"},
        {"zzzz", none, "zzzzV"},
        // equal, reversed or invalid bounds; an empty text is invalid, only an absent bound is open
        {"V", "V", none},      {"W", "V", none},        {"10", "2", none},     {"", "V", none},
        {"V", "", none},       {"V!", none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FractionalIndex::between(c.lower, c.upper), c.expected)
            << c.lower.value_or("none") << " .. " << c.upper.value_or("none");
    }
}

TEST(FractionalIndex, betweenAlwaysFitsStrictlyInsideValidBounds) {
    // Keep halving towards the lower bound and the upper bound: keys stay valid and inside.
    Key low = "1", high = "2";
    for (int i = 0; i < 200; ++i) {
        Key middle = FractionalIndex::between(low, high);
        ASSERT_TRUE(middle);
        ASSERT_TRUE(FractionalIndex::isValid(*middle)) << *middle;
        ASSERT_LT(*low, *middle);
        ASSERT_LT(*middle, *high);
        (i % 2 ? low : high) = middle;
    }
}

TEST(FractionalIndex, spreadFillsFromTheMiddle) {
    EXPECT_EQ(FractionalIndex::spread(3, none, none), (Keys{"F", "V", "k"}));
    EXPECT_EQ(FractionalIndex::spread(4, none, none), (Keys{"F", "V", "k", "s"}));
    EXPECT_EQ(FractionalIndex::spread(5, "A", "B"), (Keys{"AF", "AN", "AV", "Ak", "As"}));
    EXPECT_EQ(FractionalIndex::spread(0, none, none), Keys{});
    EXPECT_EQ(FractionalIndex::spread(-1, none, none), Keys{});
    EXPECT_EQ(FractionalIndex::spread(2, "W", "V"), Keys{});
}

TEST(FractionalIndex, repairKeepsTheLongestIncreasingRun) {
    struct Case { std::vector<Key> input; Keys expected; };
    const Case cases[] = {
        {{"V", none, "W", "A", "X"}, {"V", "VV", "W", "WV", "X"}},
        {{"b", "a", "c"}, {"I", "a", "c"}},
        {{"V", "V", "W"}, {"F", "V", "W"}},          // of equal keys the later one stays
        {{"10", "V", "x0", "W"}, {"F", "V", "VV", "W"}},  // keys ending in "0" are never kept
        {{none, none, none}, {"F", "V", "k"}},
        {{"", "V!", "0"}, {"F", "V", "k"}},
        {{}, {}},
        {{"1", "A", "z"}, {"1", "A", "z"}},          // already in order: unchanged
        {{"z", "y", "x"}, {"T", "i", "x"}},          // a later, smaller key replaces an earlier one
    };
    for (const Case& c : cases) EXPECT_EQ(FractionalIndex::repair(c.input), c.expected);
}

TEST(FractionalIndex, repairOfALongShuffledListIsValidAscendingAndKeepsManyKeys) {
    std::vector<Key> input;
    Keys ordered = FractionalIndex::spread(200, none, none);
    for (size_t i = 0; i < ordered.size(); ++i) input.push_back(i % 7 == 3 ? Key(ordered[ordered.size() - 1 - i]) : Key(ordered[i]));
    Keys repaired = FractionalIndex::repair(input);
    ASSERT_EQ(repaired.size(), input.size());
    size_t unchanged = 0;
    for (size_t i = 0; i < repaired.size(); ++i) {
        EXPECT_TRUE(FractionalIndex::isValid(repaired[i]));
        if (i > 0) {
            EXPECT_LT(repaired[i - 1], repaired[i]);
        }
        if (repaired[i] == *input[i]) ++unchanged;
    }
    // Every seventh key was moved out of place; the rest stays where it was.
    EXPECT_GE(unchanged, input.size() - input.size() / 7 - 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
