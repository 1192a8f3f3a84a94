/*
 * Checks how four readers, integerNumber, integer, double_ and boolean, interpret the same stored
 * JSON value. One table gives each value with the four expected answers, and one loop puts each
 * row through all four readers, so a row also shows where they disagree. The readers differ in how
 * much they accept: integerNumber takes JSON integers alone, while the others also read some kinds
 * of text. An empty optional means that the value has no reading of that kind, which is distinct
 * from 0 or false.
 */
#include "TebrinAPI/Foundations/PlistValue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
// Converts to an empty optional of whichever type the column has, so one short word serves all
// four columns.
constexpr auto none = std::nullopt;
// The edges of the integer columns. The row just above the range adds 1 after the cast to
// uint64_t, because adding it to the signed value would overflow.
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Rows fill these fields by position, so a new or moved field has to be matched in each row of the
// table.
struct Case {
    const char* name;
    json value;
    // Set only for a JSON integer that fits int64_t. The real 42.0, the boolean true and the text
    // "1" all leave it empty.
    std::optional<int64_t> integerNumber;
    // Adds decimal text to what integerNumber accepts: surrounding blanks, one sign and leading
    // zeros are allowed, so " 42\t\n" gives 42 and "007" gives 7. Text with a fraction such as
    // "42.0" gives nothing, and neither does a value one past either end of int64_t.
    std::optional<int64_t> integer;
    // Values beyond int64_t still have a real reading, but text whose value overflows a double,
    // such as "1e400", has none, and neither do "inf" and "nan".
    std::optional<double> real;
    // Numbers count as true unless they are zero, but text must be one of a few words or digits:
    // "1" is true and "0" is false, while "+7" and "on" are neither.
    std::optional<bool> boolean;
};

TEST(PlistValue, readsEachKindOfStoredValueByTheLenientRules) {
    // The braces around a key and a value build a JSON object with one member, while the list row
    // calls json::array to make sure it gets an array.
    const Case cases[] = {
        // name                      value                     integerNumber integer    real       boolean
        {"absent",                   json(),                   none,       none,      none,      none},
        {"true is no integer",       json(true),               none,       none,      none,      true},
        {"false",                    json(false),              none,       none,      none,      false},
        {"integer 5",                json(5),                  5,          5,         5.0,       true},
        {"integer 0",                json(0),                  0,          0,         0.0,       false},
        {"negative integer",         json(-12),                -12,        -12,       -12.0,     true},
        {"unsigned in range",        json(uint64_t(int64Max)), int64Max,   int64Max,  double(int64Max), true},
        {"unsigned above int64",     json(uint64_t(int64Max) + 1), none,   none,      9223372036854775808.0, true},
        {"real 2.5",                 json(2.5),                none,       none,      2.5,       true},
        {"real 0.0",                 json(0.0),                none,       none,      0.0,       false},
        {"real without fraction",    json(42.0),               none,       none,      42.0,      true},
        {"text 42 between blanks",   json(" 42\t\n"),          none,       42,        42.0,      none},
        {"text +7",                  json("+7"),               none,       7,         7.0,       none},
        {"text -0",                  json("-0"),               none,       0,         -0.0,      none},
        {"text with leading zeros",  json("007"),              none,       7,         7.0,       none},
        {"text int64 max",           json("9223372036854775807"), none,    int64Max,  double(int64Max), none},
        {"text int64 min",           json("-9223372036854775808"), none,   int64Min,  double(int64Min), none},
        {"text above int64 max",     json("9223372036854775808"), none,    none,      9223372036854775808.0, none},
        {"text below int64 min",     json("-9223372036854775809"), none,   none,      -9223372036854775809.0, none},
        {"text with inner blank",    json("4 2"),              none,       none,      none,      none},
        {"text with two signs",      json("+-4"),              none,       none,      none,      none},
        {"text sign only",           json("-"),                none,       none,      none,      none},
        {"text 42.0",                json("42.0"),             none,       none,      42.0,      none},
        {"text with non-ASCII digit", json("4\uFF12"),         none,       none,      none,      none},
        {"empty text",               json(""),                 none,       none,      none,      none},
        {"blanks and line breaks",   json(" \n\u3000 "),       none,       none,      none,      none},
        {"text 1e3",                 json("1e3"),              none,       none,      1000.0,    none},
        {"text hexadecimal real",    json("0x1p3"),            none,       none,      8.0,       none},
        {"text with comma",          json("2,5"),              none,       none,      none,      none},
        {"text inf",                 json("inf"),              none,       none,      none,      none},
        {"text nan",                 json("nan"),              none,       none,      none,      none},
        {"text overflowing real",    json("1e400"),            none,       none,      none,      none},
        {"text YES",                 json("YES"),              none,       none,      none,      true},
        {"text Yes between blanks",  json("  Yes \n"),         none,       none,      none,      true},
        {"text 1",                   json("1"),                none,       1,         1.0,       true},
        {"text False",               json("False"),            none,       none,      none,      false},
        {"text no",                  json("no"),               none,       none,      none,      false},
        {"text 0",                   json("0"),                none,       0,         0.0,       false},
        {"text on",                  json("on"),               none,       none,      none,      none},
        {"text true with text",      json("true!"),            none,       none,      none,      none},
        {"data",                     json{{"$data", "AQI="}},  none,       none,      none,      none},
        {"date",                     json{{"$date", "2024-01-02T03:04:05Z"}}, none, none, none, none},
        {"list",                     json::array({1}),         none,       none,      none,      none},
        {"dictionary",               json{{"a", 1}},           none,       none,      none,      none},
    };
    for (const auto& c : cases) {
        // The expectations below do not stop the loop, so the row's name is attached to each
        // failure to tell which value was misread.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlistValue::integerNumber(c.value), c.integerNumber);
        EXPECT_EQ(PlistValue::integer(c.value), c.integer);
        // Compared exactly, not within a tolerance. Since -0.0 equals 0.0, the "-0" row does not
        // check the sign of the zero.
        EXPECT_EQ(PlistValue::double_(c.value), c.real);
        EXPECT_EQ(PlistValue::boolean(c.value), c.boolean);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
