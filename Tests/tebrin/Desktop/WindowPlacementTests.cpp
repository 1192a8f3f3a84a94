#include "Platform/fake/MemoryPreferencesStore.h"
#include "tebrin/Desktop/WindowPlacement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

const Rect laptop{0, 25, 1440, 875};

TEST(WindowPlacementTests, FitClipsSizeMovesOriginInsideAndRoundsHalvesAwayFromZero) {
    struct Case {
        Rect frame;
        Rect visible;
        bool center;
        Rect expected;
    } cases[] = {
        // already inside: unchanged
        {{100, 50, 600, 800}, laptop, false, {100, 50, 600, 800}},
        // hanging over the right and bottom edges: moved only as far as needed
        {{1000, 0, 600, 800}, laptop, false, {840, 25, 600, 800}},
        // wider than the screen: the visible width at the left edge
        {{-50, 40, 2000, 300}, laptop, false, {0, 40, 1440, 300}},
        // centred: 229.5 rounds up to 230
        {{7, 7, 540, 466}, laptop, true, {450, 230, 540, 466}},
        // fractions of the size are kept, only the origin is rounded
        {{10.5, 30.5, 100.25, 50.75}, laptop, false, {11, 31, 100.25, 50.75}},
        // a negative half rounds away from zero
        {{-10.5, -100, 100, 100}, {-20, -200, 1000, 1000}, false, {-11, -100, 100, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowPlacement::fit(c.frame, c.visible, c.center), c.expected)
            << c.frame.x << "," << c.frame.y << " " << c.frame.width << "x" << c.frame.height;
    }
}

TEST(WindowPlacementTests, TopLeftFramesConvertBothWays) {
    // A window 100 points below the top of a 1080-point primary screen, 200 high.
    Rect topLeft{30, 100, 400, 200};
    Rect ours = WindowPlacement::fromTopLeft(topLeft, 1080);
    EXPECT_EQ(ours, (Rect{30, 780, 400, 200}));
    EXPECT_EQ(WindowPlacement::toTopLeft(ours, 1080), topLeft);
}

TEST(RelativeWindowFrameTests, EncodeThenDecodeKeepsTheCentreFractionOnAnotherScreen) {
    Rect frame{780, 400, 600, 300};  // centre at x = 1080 on a 1440-wide screen
    auto relative = RelativeWindowFrame::encode(frame, laptop);
    EXPECT_DOUBLE_EQ(relative.anchorX, 0.75);
    EXPECT_DOUBLE_EQ(relative.anchorY, (700.0 - 25) / 875);
    EXPECT_EQ(relative.decode(laptop), frame);

    Rect wide{0, 0, 2560, 1415};
    Rect moved = relative.decode(wide);
    EXPECT_DOUBLE_EQ(moved.x + moved.width / 2, 0.75 * 2560);
    EXPECT_EQ(moved.width, 600);
    EXPECT_EQ(moved.height, 300);

    // Larger than a small screen: clipped to its visible size and kept inside.
    RelativeWindowFrame big{0.5, 1.2, 3000, 2000};
    EXPECT_EQ(big.decode(laptop), laptop);
}

TEST(RelativeWindowFrameTests, SaveAndReadRoundTripAndRejectInvalidEntries) {
    MemoryPreferencesStore store;
    RelativeWindowFrame frame{-0.25, 1.5, 540.5, 466};
    frame.save(store, "SorvenClipSearchFrame");
    EXPECT_EQ(store.value("SorvenClipSearchFrame"),
              (nlohmann::json{{"anchorX", -0.25}, {"anchorY", 1.5}, {"width", 540.5}, {"height", 466.0}}));
    EXPECT_EQ(RelativeWindowFrame::read(store, "SorvenClipSearchFrame"), frame);

    // Whole numbers read as numbers too.
    store.set("ints", nlohmann::json{{"anchorX", 0}, {"anchorY", 1}, {"width", 300}, {"height", 200}});
    EXPECT_EQ(RelativeWindowFrame::read(store, "ints"), (RelativeWindowFrame{0, 1, 300, 200}));

    const nlohmann::json invalid[] = {
        nlohmann::json{{"anchorX", 0.5}, {"anchorY", 0.5}, {"width", 0}, {"height", 200}},
        nlohmann::json{{"anchorX", 0.5}, {"anchorY", 0.5}, {"width", 300}},
        nlohmann::json{{"anchorX", "0.5"}, {"anchorY", 0.5}, {"width", 300}, {"height", 200}},
        nlohmann::json{{"anchorX", 0.5}, {"anchorY", 0.5}, {"width", 300}, {"height", -1}},
        nlohmann::json::array({0.5, 0.5, 300, 200}),
    };
    for (const auto& value : invalid) {
        store.set("bad", value);
        EXPECT_FALSE(RelativeWindowFrame::read(store, "bad")) << value.dump();
    }
    EXPECT_FALSE(RelativeWindowFrame::read(store, "absent"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
