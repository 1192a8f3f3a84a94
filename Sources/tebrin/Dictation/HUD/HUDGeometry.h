#pragma once
#include "Platform/Geometry.h"

#include <cmath>

namespace varnoli {

struct HUDPoint {
    double x = 0, y = 0;
    bool operator==(const HUDPoint&) const = default;
};
struct HUDSize {
    double width = 0, height = 0;
    bool operator==(const HUDSize&) const = default;
};

// HUD lengths are given at 100 % and multiplied by the HUD scale; a scaled length is rounded half
// away from zero. Rectangles are screen points with y growing upwards (ScreenPlacement's frames).
namespace HUDGeometry {

inline double scaled(double points, double scale) { return std::round(points * scale); }

inline double minX(const Rect& r) { return r.x; }
inline double maxX(const Rect& r) { return r.x + r.width; }
inline double minY(const Rect& r) { return r.y; }
inline double maxY(const Rect& r) { return r.y + r.height; }
inline double midX(const Rect& r) { return r.x + r.width / 2; }
inline double midY(const Rect& r) { return r.y + r.height / 2; }
// The maximum edges themselves lie outside, as the window system counts containment.
inline bool contains(const Rect& r, HUDPoint p) { return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r); }
inline bool intersects(const Rect& a, const Rect& b) {
    return minX(a) < maxX(b) && minX(b) < maxX(a) && minY(a) < maxY(b) && minY(b) < maxY(a);
}

}  // namespace HUDGeometry
}  // namespace varnoli
