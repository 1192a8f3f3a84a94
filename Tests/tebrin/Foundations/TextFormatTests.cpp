/*
 * Feeds formatText a format, its arguments and a locale, and compares the whole result. The tables
 * cover texts and whole numbers, reals, numbered arguments, and conversions that cannot be filled.
 * Each row goes through expectAll, which carries on after a mismatch.
 */
#include "tebrin/Foundations/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The arguments may mix texts, whole numbers and reals in one row; FormatArg takes them all.
struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* locale;
    const char* expected;
};

void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(formatText(c.format, c.args, Locale{c.locale}), c.expected) << c.format << " in " << c.locale;
}

// %@ takes a value of any of these kinds, and a real follows the locale. Width counts characters,
// not bytes: 日本 is six bytes in UTF-8 but gets three blanks to fill five. The sign is part of the
// width, so %04d turns -7 into -007.
TEST(TextFormat, FillsTextsAndWholeNumbers) {
    expectAll({
        {"%@ has %d items", {"Ann", 3}, "en", "Ann has 3 items"},
        {"%s: %i", {std::string("key"), -4}, "en", "key: -4"},
        {"%ld %lld %lu %u %zd", {1, -2, 3u, 4, size_t(5)}, "en", "1 -2 3 4 5"},
        {"%d", {std::numeric_limits<int64_t>::min()}, "en", "-9223372036854775808"},
        {"%@ and %@", {7, 2.5}, "de", "7 and 2,5"},
        {"%d%%", {50}, "en", "50%"},
        {"[%4d|%-4d|%04d|%+d|% d|%.3d]", {7, 7, -7, 7, 7, 7}, "en", "[   7|7   |-007|+7| 7|007]"},
        {"[%5@|%-5s]", {"日本", "ab"}, "en", "[   日本|ab   ]"},
    });
}

// A whole number is accepted for a real conversion: 2 gives 2,0. 1.25 lies exactly halfway and
// rounds to the even digit, 1,2.
TEST(TextFormat, RealsUseTheLocaleDecimalSeparator) {
    expectAll({
        {"%.2f", {3.14159}, "en", "3.14"},
        {"%.2f", {3.14159}, "de", "3,14"},
        {"%f", {1.5}, "fr_CA", "1,500000"},
        {"%.1f MB", {2}, "de", "2,0 MB"},
        {"%g / %g", {0.0001, 1234567.0}, "de", "0,0001 / 1,23457e+06"},
        {"%e", {12345.678}, "en", "1.234568e+04"},
        {"%G", {1e-10}, "en", "1E-10"},
        {"%07.2f|%-7.1f|%+.0f", {-2.5, 1.25, 3.0}, "de", "-002,50|1,2    |+3"},
        {"%f", {-std::numeric_limits<double>::infinity()}, "en", "-inf"},
        {"%lf", {0.5}, "en_US_POSIX", "0.500000"},
    });
}

// Positions count from 1, and one argument may be used twice.
TEST(TextFormat, PositionalArgumentsPickTheirOwn) {
    expectAll({
        {"%2$@ / %1$@", {"a", "b"}, "en", "b / a"},
        {"%2$d × %1$.1f", {2.25, 4}, "de", "4 × 2,2"},
        {"%1$@ %1$@", {"x"}, "en", "x x"},
    });
}

// A conversion that cannot be filled is copied as written, and the rest of the text is still
// formatted. Arguments left over are ignored.
TEST(TextFormat, WrongOrMissingArgumentsStayAsWritten) {
    expectAll({
        {"%d items", {"many"}, "en", "%d items"},
        {"%s", {3}, "en", "%s"},
        {"%.2f", {"x"}, "en", "%.2f"},
        {"%@ and %@", {"one"}, "en", "one and %@"},
        {"%3$@", {"a", "b"}, "en", "%3$@"},
        {"%0$@", {"a"}, "en", "%0$@"},
        {"%y %@", {"a", "b"}, "en", "%y a"},  // an unknown conversion takes no argument
        {"%*d", {3, 4}, "en", "%*d"},
        {"%99999d", {1}, "en", "%99999d"},
        {"ends with %", {1}, "en", "ends with %"},
        {"ends with %l", {1}, "en", "ends with %l"},
        {"no conversions", {1}, "en", "no conversions"},
    });
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
