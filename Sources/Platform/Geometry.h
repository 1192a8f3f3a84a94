#pragma once

namespace varnoli {

// A rectangle in screen points: origin and size, as the window system reports frames.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace varnoli
