// The listening panel's geometry: the appearance read from the settings, the screen, size and
// origin rules, and fitting the live text's tail into two lines.
#include "tebrin/Dictation/HUD/HUDDrag.h"
#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace PreviewHUDGeometry;

const Rect wide{0, 0, 1440, 875};
constexpr double L1 = 120;  // a two-line height at scale 1 (the real one comes from the fonts)

TEST(PreviewHUDGeometry, AppearanceFromSettingsRefusesUnsetAndBrokenValues) {
    Config config;
    config.hudPosition = "sideways";
    config.hudCustomX = -1000000;
    config.hudCustomY = 300;
    config.hudWidth = 600;
    config.hudHeight = 0;
    Appearance a = Appearance::fromConfig(config);
    EXPECT_EQ(a.position, Position::bottomCenter);
    EXPECT_FALSE(a.custom);
    EXPECT_FALSE(a.box);  // both sides are needed

    config.hudPosition = "custom";
    config.hudCustomX = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Appearance::fromConfig(config).custom);
    config.hudCustomX = 120;
    config.hudCustomY = 40;
    config.hudWidth = 500;
    config.hudHeight = 150;
    config.hudScalePercent = 150;
    config.hudBackground = "solid";
    config.hudBackgroundColor = "#F2F2F7";
    a = Appearance::fromConfig(config);
    EXPECT_EQ(a.position, Position::custom);
    EXPECT_EQ(a.custom, (HUDPoint{120, 40}));
    EXPECT_EQ(a.box, (HUDSize{500, 150}));
    EXPECT_DOUBLE_EQ(a.scale, 1.5);
    EXPECT_EQ(a.style.background, Style::Background::solid);
    EXPECT_NEAR(a.style.backgroundColor.blue, 247.0 / 255, 1e-9);
    // A custom position without an origin sits at the bottom centre.
    Appearance unset;
    unset.position = Position::custom;
    EXPECT_EQ(placedOrigin(unset, {440, 86}, wide, {}, {}, 1), (HUDPoint{500, 96}));
}

TEST(PreviewHUDGeometry, SizesFollowTheBoxAndTheScreen) {
    struct Case {
        std::optional<HUDSize> box;
        double scale;
        Rect visible;
        HUDSize expected;
    };
    const Case cases[] = {
        {std::nullopt, 1, wide, {440, L1}},
        {std::nullopt, 1, {0, 0, 400, 800}, {320, L1}},        // 400 − 80
        {std::nullopt, 1.5, wide, {660, L1}},
        {HUDSize{2000, 900}, 1, wide, {1200, 500}},
        {HUDSize{100, 10}, 1, wide, {240, L1}},
        {HUDSize{600, 200}, 2, {0, 0, 400, 800}, {480, 200}},  // the minimum width wins over the screen
    };
    for (const Case& c : cases) {
        Appearance a;
        a.box = c.box;
        a.scale = c.scale;
        EXPECT_EQ(size(a, c.visible, L1), c.expected) << c.scale << " " << c.visible.width;
    }
}

TEST(PreviewHUDGeometry, OriginsByPosition) {
    Appearance a;
    EXPECT_EQ(placedOrigin(a, {440, 86}, wide, {}, {}, 1), (HUDPoint{500, 96}));
    EXPECT_EQ(placedOrigin(a, {440, 86}, {0, 25, 1440, 875}, {}, {}, 1), (HUDPoint{500, 121}));
    a.position = Position::topCenter;
    EXPECT_EQ(placedOrigin(a, {440, 86}, wide, {}, {}, 1), (HUDPoint{500, 875 - 86 - 24}));
    // Near the pointer: below it when there is room, else above, else the roomier side.
    a.position = Position::nearCursor;
    EXPECT_EQ(origin(a, {440, 86}, wide, {700, 400}, {}, 1), (HUDPoint{480, 400 - 18 - 86}));
    EXPECT_EQ(origin(a, {440, 86}, wide, {700, 20}, {}, 1), (HUDPoint{480, 38}));
    EXPECT_EQ(origin(a, {440, 300}, {0, 0, 1440, 500}, {700, 250}, {}, 1).y, 250 - 18 - 300);  // a tie: below
    // Near the caret: the panel's left edge at the caret, 8 points below it.
    a.position = Position::nearCaret;
    EXPECT_EQ(origin(a, {440, 86}, wide, {}, Rect{300, 500, 2, 18}, 1), (HUDPoint{300, 500 - 8 - 86}));
    EXPECT_EQ(origin(a, {440, 86}, wide, {700, 400}, std::nullopt, 1), (HUDPoint{480, 296}));
    // A custom origin off every screen is pulled back inside.
    a.position = Position::custom;
    a.custom = HUDPoint{-5000, 99999};
    EXPECT_EQ(placedOrigin(a, {440, 86}, wide, {}, {}, 1), (HUDPoint{0, 875 - 86}));
}

TEST(PreviewHUDGeometry, ClampPinsALargeBoxToTheLeftAndBottom) {
    EXPECT_EQ(clamp({10, 10}, {300, 50}, {50, 0, 200, 100}), (HUDPoint{50, 10}));
    EXPECT_EQ(clamp({std::nan(""), 10}, {30, 50}, {50, 0, 200, 100}), (HUDPoint{50, 10}));
    EXPECT_EQ(clamp({1000, -7}, {30, 50}, {50, 0, 200, 100}), (HUDPoint{220, 0}));
}

TEST(PreviewHUDGeometry, ScreensForCustomOriginsAndTheCaret) {
    std::vector<Screen> screens{{{0, 0, 1000, 800}, {0, 0, 1000, 780}}, {{1000, 0, 800, 600}, {1000, 0, 800, 600}}};
    Appearance a;
    a.position = Position::custom;
    a.custom = HUDPoint{1200, 100};
    EXPECT_EQ(screen(a, {}, {}, screens, 0), 1u);
    a.custom = HUDPoint{2500, 100};  // off every screen: the nearest
    EXPECT_EQ(screen(a, {}, {}, screens, 0), 1u);
    a.position = Position::nearCaret;
    EXPECT_EQ(screen(a, {10, 10}, Rect{1100, 50, 2, 10}, screens, 0), 1u);
    EXPECT_EQ(screen(a, {10, 10}, std::nullopt, screens, 1), 0u);
    a.position = Position::bottomCenter;
    EXPECT_EQ(screen(a, {1100, 10}, {}, screens, 1), 1u);
    EXPECT_EQ(screen(a, {}, {}, {}, std::nullopt), std::nullopt);
}

// A measure that fits 10 characters.
bool fitsTen(const std::u32string& candidate) { return candidate.size() <= 10; }

TEST(PreviewHUDGeometry, TailKeepsTheEndThatFits) {
    EXPECT_EQ(tail(U"  one\ntwo  ", 100, fitsTen), U"one two");
    EXPECT_EQ(tail(U"abcdefghijklmnopqrstuvwxyz", 100, fitsTen), U"\u2026\u2060stuvwxyz");
    EXPECT_EQ(tail(U"abcdefghijklmnopqrstuvwxyz", 0, fitsTen), U"");
    EXPECT_EQ(tail(U"abc", 100, [](const std::u32string& c) { return c.size() <= 1; }), U"\u2026");
    // A bound of the longest tail gives the same answer with measurements of short candidates only.
    std::u32string longText(100000, U'x');
    size_t longestMeasured = 0;
    auto measured = [&](const std::u32string& c) {
        longestMeasured = std::max(longestMeasured, c.size());
        return c.size() <= 10;
    };
    EXPECT_EQ(tail(longText, 100, measured, 300), U"\u2026\u2060" + std::u32string(8, U'x'));
    EXPECT_LE(longestMeasured, 302u);
}

TEST(PreviewHUDGeometry, SettledCountOfTheShownTail) {
    std::u32string full(100, U'a');
    std::u32string shown = U"\u2026\u2060" + std::u32string(60, U'a');
    EXPECT_EQ(settledCount(shown, full, 10), 2);   // only the ellipsis
    EXPECT_EQ(settledCount(shown, full, 90), 52);  // 2 + 90 − 40
    EXPECT_EQ(settledCount(U"\u2026", full, 50), 1);
    EXPECT_EQ(settledCount(U"abcde", U"abcde", 2), 2);
    EXPECT_EQ(settledCount(U"abcde", U"abcde", 9), 5);  // everything settled
}

TEST(HUDDrag, GripsByEdgeCornerAndMargin) {
    const Rect view{0, 0, 400, 100};
    using G = HUDDrag::Grip;
    struct Case {
        HUDPoint p;
        int expected;
    };
    const Case cases[] = {
        {{3, 50}, G::left},           {{3, 10}, G::left | G::bottom}, {{20, 2}, G::bottom},
        {{12, 2}, G::bottom | G::left}, {{200, 50}, 0},               {{7, 50}, G::left},
        {{7.5, 50}, 0},               {{400, 50}, 0},                 {{399, 99}, G::right | G::top},
    };
    for (const Case& c : cases) EXPECT_EQ(HUDDrag::grip(c.p, view).rawValue, c.expected) << c.p.x << "," << c.p.y;
    // Too narrow to tell left from right: the horizontal grip cancels.
    EXPECT_EQ(HUDDrag::grip({6, 50}, {0, 0, 12, 100}).rawValue, 0);
}

TEST(HUDDrag, ResizeKeepsTheOppositeEdgeAndTheLimits) {
    HUDDrag::Limits limits;
    const Rect start{100, 100, 300, 100};
    EXPECT_EQ(HUDDrag::resized(start, {HUDDrag::Grip::left}, 50, 0, limits), (Rect{150, 100, 250, 100}));
    EXPECT_EQ(HUDDrag::resized(start, {HUDDrag::Grip::left}, 100, 0, limits), (Rect{160, 100, 240, 100}));
    EXPECT_EQ(HUDDrag::resized(start, {HUDDrag::Grip::bottom}, 0, 30, limits), (Rect{100, 130, 300, 70}));
    limits.max = {100, 40};  // smaller than the minimum: fixed at the minimum
    EXPECT_EQ(HUDDrag::resized(start, {HUDDrag::Grip::right | HUDDrag::Grip::top}, 500, 500, limits),
              (Rect{100, 100, 240, 56}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
