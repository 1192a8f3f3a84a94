/*
 * Checks that trimmed, dotted decimal text becomes 64-bit components, and that the running build
 * reports the version it was built with.
 */
#include "tebrin/Foundations/AppVersion.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(AppVersion, ParsesDottedWholeNumbersOnly) {
    auto version = AppVersion::parse(" 2.1.3\n");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->components, (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(version->text, "2.1.3");
    EXPECT_EQ(AppVersion::parse("2.1")->components, (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(AppVersion::parse("9223372036854775807")->components, (std::vector<int64_t>{INT64_MAX}));

    // The last two overflow int64_t: 9223372036854775808 is one above the INT64_MAX accepted
    // above, so it is refused, not wrapped or clamped.
    for (const char* bad : {"", "  ", "2.1.3-beta", "v2.1", "２.１", "2..1", ".2", "2.", "2. 1", "+2.1", "-1",
                            "99999999999999999999", "9223372036854775808"})
        EXPECT_FALSE(AppVersion::parse(bad)) << bad;
}

TEST(AppVersion, TheBuildsOwnVersion) {
    // The build passes the project's version; it parses, so the fallback is not in use.
    EXPECT_EQ(AppVersion::current().text, VARNOLI_PROJECT_VERSION);
    EXPECT_EQ(appShortVersionText(), VARNOLI_PROJECT_VERSION);
    // Without a space, find returns npos and substr keeps the whole text, so a bare version passes
    // too.
    EXPECT_EQ(appVersionText().substr(0, appVersionText().find(' ')), VARNOLI_PROJECT_VERSION);
    EXPECT_FALSE(AppVersion::current().components.empty());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
