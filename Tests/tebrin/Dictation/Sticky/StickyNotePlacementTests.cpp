/*
 * Checks the geometry of StickyNotePlacement with plain numbers and no windows. A note is stored
 * as a display key and an origin in fractions of that display; restore turns this into frames, and
 * write does the reverse. The remaining calls choose where a new note appears. The y axis points
 * up, so moving down lowers y.
 */
#include "tebrin/Dictation/Sticky/StickyNotePlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using StickyNotePlacement::Display;

const HUDSize minimum{240, 100};
// The two displays differ in size and lie side by side, so the same fraction lands on different
// points. The size in a key is only part of its text and need not equal the frame.
const Display desk{"Desk@1600x1200", {0, 0, 1000, 800}, true};
const Display side{"Side@800x600", {1000, 0, 800, 600}, false};

StickyNote placedNote(int n, const std::string& key, HUDPoint origin, HUDSize size = {300, 120}) {
    StickyNote note;
    note.id = "id" + std::to_string(n);
    note.createdAt = n;
    note.screenKey = key;
    note.normalizedOrigin = origin;
    note.size = size;
    return note;
}

std::vector<Rect> framesOf(const std::vector<std::pair<std::string, Rect>>& placed) {
    std::vector<Rect> frames;
    for (const auto& [id, frame] : placed) frames.push_back(frame);
    return frames;
}

// An unlimited height takes the cap out of play, so these tests see placement alone.
auto noCap = [](const Display&) { return std::numeric_limits<double>::infinity(); };

TEST(StickyNotePlacement, TheKeyIsTheNameAndThePixelSize) {
    EXPECT_EQ(StickyNotePlacement::key("Desk", 400 * 2, 300 * 2), "Desk@800x600");
    // Pixel sizes are rounded to the nearest whole number: 1919.5 becomes 1920 and 1080.4 becomes
    // 1080.
    EXPECT_EQ(StickyNotePlacement::key("HDMI-1", 1919.5, 1080.4), "HDMI-1@1920x1080");
    EXPECT_EQ(StickyNotePlacement::heightCap(desk, 60), 400);
    // The cap is half the display's height but not below the second argument: half of 101 is 50.5,
    // so 60 is used.
    EXPECT_EQ(StickyNotePlacement::heightCap({"x", {0, 0, 100, 101}, false}, 60), 60);
}

TEST(StickyNotePlacement, NotesGoBackToTheirDisplayOrToTheMainOne) {
    const auto placed = framesOf(StickyNotePlacement::restore(
        {placedNote(1, desk.key, {0.1, 0.5}), placedNote(2, side.key, {0.5, 0.5}), placedNote(3, "Gone@1x1", {0.1, 0.5})},
        {desk, side}, noCap, minimum));
    // On the desk 0.1 × 1000 = 100 and 0.5 × 800 = 400. On the side display it is 1000 + 0.5 × 800
    // = 1400 and 0.5 × 600 = 300.
    EXPECT_EQ(placed[0], (Rect{100, 400, 300, 120}));
    EXPECT_EQ(placed[1], (Rect{1400, 300, 300, 120}));
    // The missing display's note opens on the main one, at the same place: then it collides.
    EXPECT_EQ(placed[2], (Rect{124, 376, 300, 120}));
}

TEST(StickyNotePlacement, NotesAtOnePlaceCascadeDownAndRightThenUpAtTheBottom) {
    std::vector<StickyNote> twelve;
    for (int n = 1; n <= 12; ++n) twelve.push_back(placedNote(n, desk.key, {0.1, 0.5}));
    const auto placed = framesOf(StickyNotePlacement::restore(twelve, {desk}, noCap, minimum));
    for (int n = 0; n < 11; ++n) EXPECT_EQ(placed[n], (Rect{100.0 + 24 * n, 400.0 - 24 * n, 300, 120})) << n;
    EXPECT_EQ(placed[11], placed[10]);  // ten shifts, then on top of the eleventh

    // The stored origin is at y = 0.01 × 800 = 8. A step of 24 down would leave the display, so
    // the second note goes up to 32 and the third, meeting it there, to 56.
    const auto bottom = framesOf(StickyNotePlacement::restore(
        {placedNote(1, desk.key, {0.1, 0.01}), placedNote(2, desk.key, {0.1, 0.01}), placedNote(3, desk.key, {0.1, 0.01})},
        {desk}, noCap, minimum));
    EXPECT_EQ(bottom[1], (Rect{124, 32, 300, 120}));
    EXPECT_EQ(bottom[2], (Rect{148, 56, 300, 120}));
    // On different displays the same stored place does not push.
    const auto apart = framesOf(StickyNotePlacement::restore(
        {placedNote(1, desk.key, {0.1, 0.5}), placedNote(2, side.key, {0.1, 0.5})}, {desk, side}, noCap, minimum));
    EXPECT_EQ(apart[1], (Rect{1080, 300, 300, 120}));
}

TEST(StickyNotePlacement, SizesAreRaisedCutAndKeptOnScreen) {
    struct Case {
        StickyNote note;
        Rect expected;
    };
    // The second note starts at y = 80 with its top at 980. Cut to 400 it would sit at 580, and
    // clamping brings it to 800 − 400 = 400. The third asks for x = 1200 and stops at 1000 − 300 =
    // 700.
    const std::vector<Case> cases = {
        {placedNote(1, desk.key, {0.5, 0.5}, {0, 0}), {500, 400, 240, 100}},
        // 900 tall on 800: cut to the cap of 400, top edge kept, then clamped inside.
        {placedNote(2, desk.key, {0.1, 0.1}, {300, 900}), {100, 400, 300, 400}},
        {placedNote(3, desk.key, {1.2, -0.5}, {300, 120}), {700, 0, 300, 120}},
        {placedNote(4, desk.key, {0.1, 0.1}, {5000, 120}), {0, 80, 1000, 120}},
    };
    auto cap = [](const Display& d) { return StickyNotePlacement::heightCap(d, 60); };
    for (const Case& c : cases)
        EXPECT_EQ(StickyNotePlacement::restore({c.note}, {desk}, cap, minimum)[0].second, c.expected) << c.note.id;
    // No displays at all: the stored size at least the minimum, at (0, 0).
    EXPECT_EQ(StickyNotePlacement::restore({placedNote(5, "", {0.3, 0.3}, {10, 500})}, {}, noCap, minimum)[0].second,
              (Rect{0, 0, 240, 500}));
}

TEST(StickyNotePlacement, AFrameIsWrittenAgainstTheDisplayHoldingItsCentre) {
    StickyNote note;
    // The centre (1300, 200) is on the side display, so the origin is (1200 − 1000) / 800 = 0.25
    // and 150 / 600 = 0.25.
    StickyNotePlacement::write({1200, 150, 200, 100}, note, {desk, side});
    EXPECT_EQ(note.screenKey, side.key);
    EXPECT_EQ(note.normalizedOrigin, (HUDPoint{0.25, 0.25}));
    EXPECT_EQ(note.size, (HUDSize{200, 100}));
    StickyNotePlacement::write({-500, -300, 200, 100}, note, {side, desk});  // off every display: the main one
    // The desk comes second in the list, so it is chosen for its main flag and not its position.
    // Fractions may fall outside 0 to 1; restore clamps them later.
    EXPECT_EQ(note.screenKey, desk.key);
    EXPECT_EQ(note.normalizedOrigin, (HUDPoint{-0.5, -0.375}));
    StickyNotePlacement::write({5, 6, 7, 8}, note, {});
    EXPECT_EQ(note.screenKey, "");
    EXPECT_EQ(note.normalizedOrigin, (HUDPoint{0, 0}));
}

TEST(StickyNotePlacement, ANewNoteMovesOffItsNeighboursAndIsBornAboveTheBottom) {
    const Rect proposed{100, 400, 300, 120};
    // Only origins are compared, not areas: a neighbour 8 away overlaps and does not push, while
    // one 5 away on both axes does.
    EXPECT_EQ(StickyNotePlacement::offsetFromNeighbours(proposed, {{108, 400, 10, 10}, {100, 408, 10, 10}}, {desk}), proposed);
    EXPECT_EQ(StickyNotePlacement::offsetFromNeighbours(proposed, {{105, 395, 10, 10}}, {desk}), (Rect{124, 376, 300, 120}));
    // The note is centred across the main display: (1000 − 560) / 2 = 220.
    EXPECT_EQ(StickyNotePlacement::defaultOrigin({560, 100}, {side, desk}), (HUDPoint{220, 96}));
    EXPECT_EQ(StickyNotePlacement::defaultOrigin({560, 100}, {}), (HUDPoint{0, 0}));
    // The area is the display that holds the given rectangle, or else the main one. With no
    // displays the rectangle itself comes back.
    EXPECT_EQ(StickyNotePlacement::birthArea(std::nullopt, {side, desk}), desk.visibleFrame);
    EXPECT_EQ(StickyNotePlacement::birthArea(Rect{1100, 100, 10, 10}, {side, desk}), side.visibleFrame);
    EXPECT_EQ(StickyNotePlacement::birthArea(Rect{-900, 100, 10, 10}, {side, desk}), desk.visibleFrame);
    EXPECT_EQ(StickyNotePlacement::birthArea(Rect{-900, 100, 10, 10}, {}), (Rect{-900, 100, 10, 10}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
