#pragma once
#include <cstdint>
#include <optional>

namespace varnoli {

// The topmost top-level window of the desktop under a point of the screen (pixels, origin at the
// top left), from the window manager's stacking list and each window's place on the screen; its
// X11 id (QWidget::winId()). None without an X11 display or when no window is there.
std::optional<uint64_t> topmostWindowAt(int x, int y);  // linux/X11WindowAtPoint.cpp

}  // namespace varnoli
