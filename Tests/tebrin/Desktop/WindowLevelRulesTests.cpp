#include "tebrin/Desktop/WindowLevelRules.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(WindowLevelRulesTests, DescribeWindow) {
    EXPECT_EQ(describeWindow("Settings", "AppWindow", 0, true), "Settings@normal");
    EXPECT_EQ(describeWindow("", "AppPanel", 1000, false), "AppPanel@1000(hidden)");
    EXPECT_EQ(describeWindow("Note", "AppPanel", 3, true), "Note@floating");
    EXPECT_EQ(describeNoWindow(), "none");
}

TEST(WindowLevelRulesTests, FrontAppCoversScreenOnlyWithAWholeScreenOrdinaryWindowOfAnotherProcess) {
    std::vector<Rect> screens{{0, 0, 1440, 900}, {1440, 0, 2560, 1440}};
    auto covers = [&](std::optional<int> front, std::vector<ListedWindow> windows) {
        return frontAppCoversScreen(front, 100, windows, screens);
    };
    EXPECT_TRUE(covers(200, {{200, 0, 1440, 900}}));
    EXPECT_TRUE(covers(200, {{200, 0, 800, 600}, {200, 0, 2560, 1440}}));
    EXPECT_FALSE(covers(200, {{200, 0, 1439, 900}}));          // one point narrower than every screen
    EXPECT_FALSE(covers(100, {{100, 0, 1440, 900}}));          // this process in front
    EXPECT_FALSE(covers(std::nullopt, {{200, 0, 1440, 900}}));  // nothing in front
    EXPECT_FALSE(covers(200, {{300, 0, 1440, 900}}));          // another owner's window
    EXPECT_FALSE(covers(200, {{200, 25, 1440, 900}}));         // not an ordinary window
    EXPECT_FALSE(covers(200, {{200, 0, std::nullopt, 900}}));  // no width
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
