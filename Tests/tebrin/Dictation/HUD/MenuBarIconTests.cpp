// The status item's picture: each style's ink centred and sized on the 18-unit grid at 18 and 36
// pixels, the warning badge's clear ring, and the setting's values.
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Dictation/HUD/ui/MenuBarIcon.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using MenuBarIcon::State;
using MenuBarIcon::Style;

// The box of the pixels with ink, in grid units with y up.
QRectF inkBox(const QImage& image) {
    // The bounds start inside out, so the first pixel with ink replaces them all. If right is
    // still -1 afterwards, the picture is blank and the box is empty.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 40) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    const double unit = image.width() / 18.0;
    // Image rows count downwards, so the lowest ink row gives the box's y. At 36 pixels a unit is
    // 2 pixels, and ink in rows 4 to 31 gives y = (36 - 31 - 1) / 2 = 2 and a height of 28 / 2 =
    // 14.
    return QRectF(left / unit, (image.height() - bottom - 1) / unit, (right - left + 1) / unit, (bottom - top + 1) / unit);
}

TEST(MenuBarIcon, EachStyleIsCentredAndSizedAsItsFit) {
    auto app = test::makeOffscreenApplication();
    struct Case {
        Style style;
        QPointF center;
        double size;
    };
    std::vector<Case> cases{{Style::mic, {8.6, 8.7}, 14}, {Style::speech, {8.4, 8.6}, 13.2}, {Style::bars, {9, 9}, 12.27 + 18 / 11.0}};
    // The plain style is measured only when its outline is available.
    if (MenuBarIcon::outline()) cases.push_back({Style::plain, {8.5, 8.3}, 13.2});
    for (int pixels : {18, 36}) {
        // This allows 1.2 pixels at either size: 1.2 units at 18 pixels and 0.6 at 36. The size
        // gets twice as much, because both edges can be off.
        const double tolerance = 36.0 / pixels * 0.6;
        for (const Case& c : cases) {
            const QRectF box = inkBox(MenuBarIcon::image(State::idle, c.style, Qt::black, pixels));
            ASSERT_FALSE(box.isEmpty()) << int(c.style);
            EXPECT_NEAR(box.center().x(), c.center.x(), tolerance) << int(c.style) << " at " << pixels;
            EXPECT_NEAR(box.center().y(), c.center.y(), tolerance) << int(c.style) << " at " << pixels;
            EXPECT_NEAR(std::max(box.width(), box.height()), c.size, 2 * tolerance) << int(c.style) << " at " << pixels;
            EXPECT_GE(box.left(), 0);
            EXPECT_LE(box.right(), 18.01);
        }
    }
}

TEST(MenuBarIcon, TheBadgeKeepsAClearRingInEveryStyle) {
    auto app = test::makeOffscreenApplication();
    for (Style style : {Style::mic, Style::plain, Style::wave, Style::bars, Style::speech}) {
        const QImage image = MenuBarIcon::image(State::warning, style, Qt::black, 36);
        const double unit = 2;
        int inRing = 0, inBadge = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x) {
                // Takes the pixel's centre in grid units with y up. Pixel (29, 6) becomes (14.75,
                // 14.75), close to the badge's centre at 14.85.
                const double gx = (x + 0.5) / unit, gy = (36 - y - 0.5) / unit;
                const double r = std::hypot(gx - 14.85, gy - 14.85);
                // Pixels wholly or mostly inside the clear ring (2.45 to 3.2 units from the centre).
                if (r > 2.55 && r < 2.95 && qAlpha(image.pixel(x, y)) > 128) ++inRing;
                if (r < 2.0 && r > 1.2 && qAlpha(image.pixel(x, y)) > 200) ++inBadge;
            }
        EXPECT_EQ(inRing, 0) << int(style);
        // A picture without a badge would also have an empty ring, so some solid badge pixels are
        // required too.
        EXPECT_GT(inBadge, 10) << int(style);
    }
    // The idle pictures leave the corner alone for the bars.
    const QImage idle = MenuBarIcon::image(State::idle, Style::bars, Qt::black, 36);
    // This pixel would lie in the middle of the badge.
    EXPECT_EQ(qAlpha(idle.pixel(29, 6)), 0);
}

TEST(MenuBarIcon, SettingValuesChooseTheStyle) {
    EXPECT_EQ(MenuBarIcon::style("mic"), Style::mic);
    // Case and surrounding white space do not matter.
    EXPECT_EQ(MenuBarIcon::style(" SPEECH\n"), Style::speech);
    EXPECT_EQ(MenuBarIcon::style("voice"), Style::plain);
    EXPECT_EQ(MenuBarIcon::style("bars"), Style::bars);
    // "wave" gives the bars although a wave style exists, as does an empty value.
    EXPECT_EQ(MenuBarIcon::style("wave"), Style::bars);
    EXPECT_EQ(MenuBarIcon::style(""), Style::bars);
}

TEST(MenuBarIcon, FitCentresTheLongerSide) {
    auto t = MenuBarIcon::fit(QRectF(0, 0, 10, 5), 20, {9, 9});
    ASSERT_TRUE(t);
    // The longer side grows from 10 to 20, so the scale is 2 and the box becomes 20 by 10. Centred
    // on (9, 9) it starts at 9 - 10 = -1 and 9 - 5 = 4.
    EXPECT_EQ(t->mapRect(QRectF(0, 0, 10, 5)), QRectF(-1, 4, 20, 10));
    // An empty box has no side to scale from, so there is no transform.
    EXPECT_FALSE(MenuBarIcon::fit(QRectF(), 20, {9, 9}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
