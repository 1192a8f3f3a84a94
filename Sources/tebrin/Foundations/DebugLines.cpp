#include "tebrin/Foundations/DebugLines.h"

#include "Platform/Geometry.h"

#include <algorithm>
#include <cmath>

namespace varnoli {

std::string debugLine(const Rect& rect) {
    // A rectangle with a negative size is the same one measured from its other corner.
    double minX = std::min(rect.x, rect.x + rect.width);
    double minY = std::min(rect.y, rect.y + rect.height);
    auto whole = [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); };
    return whole(minX) + "," + whole(minY) + " " + whole(std::fabs(rect.width)) + "x" + whole(std::fabs(rect.height));
}

}  // namespace varnoli
