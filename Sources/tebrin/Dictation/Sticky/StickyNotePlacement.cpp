/*
 * Turns stored notes into screen frames and frames back into stored fields. restore() takes the
 * notes oldest first, resolves the display of each, gets its frame from frame() and then cascades
 * it away from origins already used on that display. write() goes the other way and picks the
 * display by the centre of the frame. offsetFromNeighbours() applies the same cascade to a single
 * proposed frame, while birthArea() and defaultOrigin() serve notes that have no stored place. The
 * display choices share one fallback, the main display or else the first, and have a result for an
 * empty display list.
 */
#include "tebrin/Dictation/Sticky/StickyNotePlacement.h"

#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnoli::StickyNotePlacement {
namespace {
using namespace HUDGeometry;

constexpr double cascadeStep = 24;
constexpr int maxShifts = 10;

std::optional<Display> mainOrFirst(const std::vector<Display>& displays) {
    if (displays.empty()) return std::nullopt;
    auto main = std::find_if(displays.begin(), displays.end(), [](const Display& d) { return d.isMain; });
    return main != displays.end() ? *main : displays.front();
}

// Two origins collide when less than 8 points apart in both directions.
bool collides(HUDPoint a, HUDPoint b) { return std::abs(a.x - b.x) < 8 && std::abs(a.y - b.y) < 8; }

// One step of the cascade: down (up once the bottom is reached, then for good) and to the right.
HUDPoint shifted(HUDPoint origin, HUDSize size, const Rect& area, bool& goingDown) {
    // With the area's bottom at 0, y = 30 goes to 6; the next step would reach -18, so it goes up
    // to 30 and keeps rising. The caller must hold `goingDown` across one cascade, or the steps
    // would swing between the same two heights.
    if (goingDown && origin.y - cascadeStep >= minY(area)) origin.y -= cascadeStep;
    else {
        origin.y += cascadeStep;
        goingDown = false;
    }
    origin.x += cascadeStep;
    return PreviewHUDGeometry::clamp(origin, size, area);
}

// The display a frame is written against: the one holding its centre, else the main, else the first.
std::optional<Display> displayOfFrame(const Rect& frame, const std::vector<Display>& displays) {
    const HUDPoint centre{midX(frame), midY(frame)};
    auto holding = std::find_if(displays.begin(), displays.end(), [&](const Display& d) { return contains(d.visibleFrame, centre); });
    return holding != displays.end() ? std::optional(*holding) : mainOrFirst(displays);
}

}  // namespace

// Sizes are rounded, so 799.6 by 600 gives 800x600. A changed resolution changes the key, and
// notes stored under the old one then resolve to the fallback display.
std::string key(const std::string& name, double pixelWidth, double pixelHeight) {
    return name + "@" + std::to_string(int64_t(std::round(pixelWidth))) + "x" + std::to_string(int64_t(std::round(pixelHeight)));
}

double heightCap(const Display& display, double minBoxHeight) {
    // A visible height of 875 gives 437; a minBoxHeight of 500 would win over that.
    return std::max(minBoxHeight, std::floor(display.visibleFrame.height / 2));
}

std::optional<Display> resolvedDisplay(const StickyNote& note, const std::vector<Display>& displays) {
    // Displays with the same name and pixel size share a key; the first in the list is taken.
    auto own = std::find_if(displays.begin(), displays.end(), [&](const Display& d) { return d.key == note.screenKey; });
    return own != displays.end() ? std::optional(*own) : mainOrFirst(displays);
}

Rect frame(const StickyNote& note, const std::optional<Display>& display, double cap, HUDSize minimumSize) {
    const double w = std::max(note.size.width, minimumSize.width);
    const double h = std::max(note.size.height, minimumSize.height);
    if (!display) return {0, 0, w, h};
    const Rect& v = display->visibleFrame;
    const double h2 = std::min({v.height, cap, h});
    const double w2 = std::min(v.width, w);
    // Adding h - h2 keeps the top edge in place when the height is cut: origin 100 with height 600
    // and a cap of 400 becomes origin 300, the top staying at 700.
    const HUDPoint origin{minX(v) + note.normalizedOrigin.x * v.width,
                          minY(v) + note.normalizedOrigin.y * v.height + (h - h2)};
    const HUDPoint clamped = PreviewHUDGeometry::clamp(origin, {w2, h2}, v);
    return {clamped.x, clamped.y, w2, h2};
}

std::vector<std::pair<std::string, Rect>> restore(const std::vector<StickyNote>& notes, const std::vector<Display>& displays,
                                                  const HeightCap& cap, HUDSize minimumSize) {
    struct Placed {
        std::string key;
        HUDPoint origin;
    };
    std::vector<Placed> placed;
    std::vector<std::pair<std::string, Rect>> frames;
    // The frames come back in this order, not in that of `notes`; the ids tie them to their notes.
    for (const StickyNote& note : StickyNoteStore::oldestFirst(notes)) {
        const std::optional<Display> display = resolvedDisplay(note, displays);
        Rect f = frame(note, display, display ? cap(*display) : std::numeric_limits<double>::infinity(), minimumSize);
        const Rect area = display ? display->visibleFrame : f;
        const std::string displayKey = display ? display->key : "";
        HUDPoint origin{f.x, f.y};
        bool goingDown = true;
        // After the tenth shift the note stays where it landed, even if that origin is taken.
        for (int shifts = 0; shifts < maxShifts;) {
            const bool taken = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
                return p.key == displayKey && collides(p.origin, origin);
            });
            if (!taken) break;
            origin = shifted(origin, {f.width, f.height}, area, goingDown);
            ++shifts;
        }
        f.x = origin.x;
        f.y = origin.y;
        // Recording the shifted origin lets later notes avoid it: three notes stored at (100, 200)
        // end at (100, 200), (124, 176) and (148, 152) when nothing clamps them.
        placed.push_back({displayKey, origin});
        frames.emplace_back(note.id, f);
    }
    return frames;
}

void write(const Rect& frame, StickyNote& note, const std::vector<Display>& displays) {
    const std::optional<Display> display = displayOfFrame(frame, displays);
    const Rect v = display ? display->visibleFrame : frame;
    note.screenKey = display ? display->key : "";
    // Inverse of the origin computed in frame(): x = 1250 on a display that starts at 1000 and is
    // 1000 wide gives 0.25. Without a display the frame is measured against itself, giving 0; the
    // width and height tests prevent a division by zero.
    note.normalizedOrigin = {v.width > 0 ? (frame.x - v.x) / v.width : 0, v.height > 0 ? (frame.y - v.y) / v.height : 0};
    note.size = {frame.width, frame.height};
}

Rect offsetFromNeighbours(const Rect& proposed, const std::vector<Rect>& existing, const std::vector<Display>& displays) {
    const std::optional<Display> display = displayOfFrame(proposed, displays);
    const Rect area = display ? display->visibleFrame : proposed;
    HUDPoint origin{proposed.x, proposed.y};
    bool goingDown = true;
    for (int shifts = 0; shifts < maxShifts; ++shifts) {
        // Only lower-left corners are compared, and, unlike in restore(), against all frames
        // whatever their display.
        const bool taken = std::any_of(existing.begin(), existing.end(), [&](const Rect& r) { return collides({r.x, r.y}, origin); });
        if (!taken) break;
        origin = shifted(origin, {proposed.width, proposed.height}, area, goingDown);
    }
    return {origin.x, origin.y, proposed.width, proposed.height};
}

Rect birthArea(const std::optional<Rect>& anchor, const std::vector<Display>& displays) {
    const std::optional<Display> fallback = mainOrFirst(displays);
    const Rect fallbackArea = fallback ? fallback->visibleFrame : Rect{};
    if (!anchor) return fallbackArea;
    // Without displays the anchor itself is the area; without an anchor either, the result is an
    // empty Rect.
    if (displays.empty()) return *anchor;
    const HUDPoint centre{midX(*anchor), midY(*anchor)};
    auto holding = std::find_if(displays.begin(), displays.end(), [&](const Display& d) { return contains(d.visibleFrame, centre); });
    return holding != displays.end() ? holding->visibleFrame : fallbackArea;
}

HUDPoint defaultOrigin(HUDSize size, const std::vector<Display>& displays) {
    const std::optional<Display> display = mainOrFirst(displays);
    const Rect v = display ? display->visibleFrame : Rect{0, 0, size.width, size.height};
    // On a display from 0 to 1000, a width of 301 gives 349.5, rounded to 350.
    return PreviewHUDGeometry::clamp({std::round(midX(v) - size.width / 2), minY(v) + 96}, size, v);
}

}  // namespace varnoli::StickyNotePlacement
