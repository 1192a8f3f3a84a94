#pragma once
#include <string>

namespace varnoli {

struct Rect;

// A rectangle for log lines: "minX,minY widthxheight", each truncated toward zero (12,34 800x600).
std::string debugLine(const Rect& rect);

}  // namespace varnoli
