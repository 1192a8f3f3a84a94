#pragma once
#include "tebrin/Dictation/HUD/HUDGeometry.h"

namespace varnoli {

// Which edges of a HUD a press grabs, and the frame a live resize gives. Coordinates have y
// growing upwards, as the HUD geometry does.
namespace HUDDrag {

// An option set; empty is the interior (a move), a corner is one horizontal and one vertical edge.
struct Grip {
    int rawValue = 0;
    static constexpr int left = 1, right = 2, bottom = 4, top = 8, all = 15;
    bool has(int edge) const { return (rawValue & edge) != 0; }
    bool empty() const { return rawValue == 0; }
    Grip operator&(Grip other) const { return {rawValue & other.rawValue}; }
    bool operator==(const Grip&) const = default;
};

inline constexpr double edgeMargin = 7;
inline constexpr double cornerReach = 16;

// The edges a point grabs in the rectangle (none outside it; opposite edges cancel).
Grip grip(HUDPoint p, const Rect& r, double margin = edgeMargin, double corner = cornerReach);

struct Limits {
    HUDSize min{240, 56};
    HUDSize max{1200, 500};
};
// The frame after the pointer moved by (dx, dy) from where the resize of `start` began.
Rect resized(const Rect& start, Grip grip, double dx, double dy, const Limits& limits);

}  // namespace HUDDrag
}  // namespace varnoli
