/*
 * Pins down how a stored JSON value reads as a flag, a text, a whole number or a real, and that
 * the readers follow the settings files as they change. The first test sends one table of values
 * through the four conversion functions, without any file. The second writes settings files in a
 * temporary folder, with the environment pointed at it, and reads them by key.
 */
#include "tebrin/Settings/Preferences.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using json = nlohmann::json;
using std::nullopt;

// One stored value and what each of the four conversions makes of it. nullopt is an expected
// answer, meaning that the value cannot be read as that kind, and is checked like any other.
struct ReadCase {
    json stored;
    std::optional<bool> flag;
    std::optional<std::string> text;
    std::optional<int64_t> whole;
    std::optional<double> real;
};

// NaN equals nothing, itself included, so it needs a test of its own. ASSERT_EQ leaves this
// function when only one side has a value, so neither optional is dereferenced while empty.
void expectReal(const std::optional<double>& actual, const std::optional<double>& expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected) return;
    if (std::isnan(*expected)) EXPECT_TRUE(std::isnan(*actual));
    else EXPECT_EQ(*actual, *expected);
}

// The stored kind matters as well as the value: the real 5.0 prints as "5" but is no whole number,
// while the text "1" is one. The number 42 would be a true flag, but the text " 42 " is none,
// since texts are flags only as words such as yes and off, or as 1 and 0.
TEST(PreferencesReaders, TurnStoredValuesIntoFlagsTextsWholesAndReals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits lie at the edges of int64_t: 9223372036854775807 is still a whole number, and one
    // more is only a real. As doubles both become 2^63, so the two rows expect the same real.
    // "0x10" and "1e3" are read as reals only, and "1e999" is too large for a double and becomes
    // infinity.
    const ReadCase cases[] = {
        // absent, and kinds that no reader takes
        {json(), nullopt, nullopt, nullopt, nullopt},
        {json::array({1}), nullopt, nullopt, nullopt, nullopt},
        {json::object({{"a", 1}}), nullopt, nullopt, nullopt, nullopt},
        {json::object({{"$data", "AAE="}}), nullopt, nullopt, nullopt, nullopt},
        {json::object({{"$date", "2026-01-01T00:00:00Z"}}), nullopt, nullopt, nullopt, nullopt},
        // boolean numbers are flags only
        {true, true, "1", nullopt, nullopt},
        {false, false, "0", nullopt, nullopt},
        // whole numbers
        {0, false, "0", 0, 0.0},
        {5, true, "5", 5, 5.0},
        {-3, true, "-3", -3, -3.0},
        {std::numeric_limits<uint64_t>::max(), true, "18446744073709551615", nullopt, 18446744073709551615.0},
        // reals are never rounded to whole numbers, and print in their shortest form
        {2.5, true, "2.5", nullopt, 2.5},
        {5.0, true, "5", nullopt, 5.0},
        {0.0, false, "0", nullopt, 0.0},
        {0.1, true, "0.1", nullopt, 0.1},
        {1e20, true, "1e+20", nullopt, 1e20},
        // texts: flags ignore blanks and case, and know on and off
        {" Yes ", true, " Yes ", nullopt, nullopt},
        {"\tON", true, "\tON", nullopt, nullopt},
        {"off", false, "off", nullopt, nullopt},
        {"NO", false, "NO", nullopt, nullopt},
        {"yes\n", nullopt, "yes\n", nullopt, nullopt},  // line breaks are not blanks
        {"maybe", nullopt, "maybe", nullopt, nullopt},
        {"", nullopt, "", nullopt, nullopt},
        {"1", true, "1", 1, 1.0},
        {"0", false, "0", 0, 0.0},
        // texts as numbers
        {" 42 ", nullopt, " 42 ", 42, 42.0},
        {"+7", nullopt, "+7", 7, 7.0},
        {"-0", nullopt, "-0", 0, -0.0},
        {"007", nullopt, "007", 7, 7.0},
        {"+", nullopt, "+", nullopt, nullopt},
        {"-", nullopt, "-", nullopt, nullopt},
        {"+-5", nullopt, "+-5", nullopt, nullopt},
        {"4 2", nullopt, "4 2", nullopt, nullopt},
        {"42.0", nullopt, "42.0", nullopt, 42.0},
        {"1e3", nullopt, "1e3", nullopt, 1000.0},
        {"42\n", nullopt, "42\n", nullopt, nullopt},
        {"\n42", nullopt, "\n42", nullopt, nullopt},
        {"1,5", nullopt, "1,5", nullopt, nullopt},
        {"9223372036854775807", nullopt, "9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
        {"-9223372036854775808", nullopt, "-9223372036854775808", std::numeric_limits<int64_t>::min(), -9223372036854775808.0},
        {"9223372036854775808", nullopt, "9223372036854775808", nullopt, 9223372036854775808.0},
        {"0x10", nullopt, "0x10", nullopt, 16.0},
        // not finite: handed on for the caller's rules to judge
        {"inf", nullopt, "inf", nullopt, inf},
        {"-Infinity", nullopt, "-Infinity", nullopt, -inf},
        {"nan", nullopt, "nan", nullopt, nan},
        {"1e999", nullopt, "1e999", nullopt, inf},
    };
    for (const auto& c : cases) {
        // The dump keeps the kinds apart in a failure message: 5, 5.0 and "5" print differently.
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(Preferences::boolFrom(c.stored), c.flag);
        EXPECT_EQ(Preferences::stringFrom(c.stored), c.text);
        EXPECT_EQ(Preferences::intFrom(c.stored), c.whole);
        expectReal(Preferences::doubleFrom(c.stored), c.real);
    }
}

// The readers go to the settings domain on every call: a hand edit, or another process's write,
// is seen by the next read, and a managed value reads like any other.
TEST(PreferencesReaders, ReadTheSettingsDomainAfreshEachTime) {
    test::TempDir dir;
    test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    test::ScopedEnv managed("VARNOLI_MANAGED_PREFS_DIR", (dir / "managed").string());
    // The suite's name is the file name, reader-suite.json, in both the settings folder and the
    // managed folder.
    test::ScopedEnv suite("TEBRIN_DEFAULTS_SUITE", "reader-suite");
    std::filesystem::create_directories(dir / "config/varnoli");
    std::filesystem::create_directories(dir / "managed");
    const auto file = dir / "config/varnoli/reader-suite.json";

    test::writeFile(file, R"({"debug_log": " Yes ", "count": "12"})");
    EXPECT_EQ(Preferences::readBool("debug_log"), true);
    EXPECT_EQ(Preferences::readInt("count"), 12);
    EXPECT_EQ(Preferences::readString("missing"), nullopt);

    // The same keys now hold other kinds. A remembered value would still give 12 for "count", but
    // 12.5 is not rounded, so readInt has no answer and readDouble does.
    test::writeFile(file, R"({"debug_log": false, "count": 12.5, "name": 3})");
    EXPECT_EQ(Preferences::readBool("debug_log"), false);
    EXPECT_EQ(Preferences::readInt("count"), nullopt);
    EXPECT_EQ(Preferences::readDouble("count"), 12.5);
    EXPECT_EQ(Preferences::readString("name"), "3");

    // The user's file still says 12.5; the managed 4 comes before it, so readInt now answers where
    // it gave nothing a moment ago.
    test::writeFile(dir / "managed/reader-suite.json", R"({"count": 4})");
    EXPECT_EQ(Preferences::readInt("count"), 4);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
