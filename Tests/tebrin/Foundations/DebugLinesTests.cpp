/*
 * Checks how a rectangle is written as text: origin, then size, in whole numbers.
 */
#include "tebrin/Foundations/DebugLines.h"

#include "Platform/Geometry.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(DebugLines, RectanglesAreTruncatedTowardZero) {
    EXPECT_EQ(debugLine(Rect{10.9, -3.7, 100.5, 50}), "10,-3 100x50");
    EXPECT_EQ(debugLine(Rect{12, 34, 800, 600}), "12,34 800x600");
    // Negative sizes are normalized before truncation: 100 - 20.5 = 79.5 is shown as 79, whereas
    // truncating first would give 80.
    EXPECT_EQ(debugLine(Rect{100, 100, -40, -20.5}), "60,79 40x20");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
