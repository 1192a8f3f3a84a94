/*
 * Turns a press on a HUD into the edges it grabs, and a pointer movement into the resized frame.
 * The grip found at the press goes to resized along with the frame at that moment and the total
 * movement since, so rounding does not add up over a drag.
 */
#include "tebrin/Dictation/HUD/HUDDrag.h"

#include <algorithm>
#include <cmath>

namespace varnoli::HUDDrag {

using namespace HUDGeometry;

Grip grip(HUDPoint p, const Rect& r, double m, double k) {
    if (!contains(r, p)) return {};
    int g = 0;
    if (p.x - minX(r) <= m) g |= Grip::left;
    if (maxX(r) - p.x <= m) g |= Grip::right;
    if (p.y - minY(r) <= m) g |= Grip::bottom;
    if (maxY(r) - p.y <= m) g |= Grip::top;
    if (g == 0) return {};
    // Corners reach further than edges: with the defaults 7 and 16, a press 3 from the left and 12
    // from the bottom takes left by the margin, then bottom here.
    if (g & (Grip::left | Grip::right)) {
        if (p.y - minY(r) <= k) g |= Grip::bottom;
        if (maxY(r) - p.y <= k) g |= Grip::top;
    }
    if (g & (Grip::bottom | Grip::top)) {
        if (p.x - minX(r) <= k) g |= Grip::left;
        if (maxX(r) - p.x <= k) g |= Grip::right;
    }
    // A view too small to tell its edges apart moves on that axis instead of resizing.
    if ((g & Grip::left) && (g & Grip::right)) g &= ~(Grip::left | Grip::right);
    if ((g & Grip::bottom) && (g & Grip::top)) g &= ~(Grip::bottom | Grip::top);
    return {g};
}

Rect resized(const Rect& start, Grip g, double dx, double dy, const Limits& limits) {
    const double maxW = std::max(limits.max.width, limits.min.width);
    const double maxH = std::max(limits.max.height, limits.min.height);
    double x = start.x, y = start.y, w = start.width, h = start.height;
    if (g.has(Grip::right)) {
        w = std::min(maxW, std::max(limits.min.width, start.width + dx));
    } else if (g.has(Grip::left)) {
        w = std::min(maxW, std::max(limits.min.width, start.width - dx));
        // The right edge stays fixed, so x follows the clamped width: x 100, width 300 and dx 100
        // give width 240 at a minimum of 240, and x 160.
        x = start.x + start.width - w;
    }
    if (g.has(Grip::top)) {
        h = std::min(maxH, std::max(limits.min.height, start.height + dy));
    } else if (g.has(Grip::bottom)) {
        h = std::min(maxH, std::max(limits.min.height, start.height - dy));
        y = start.y + start.height - h;
    }
    return {std::round(x), std::round(y), std::round(w), std::round(h)};
}

}  // namespace varnoli::HUDDrag
