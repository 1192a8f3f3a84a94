#pragma once
#include "Platform/Geometry.h"

#include <optional>
#include <string>

namespace varnoli {

class PreferencesStore;

// Where windows open: every window fits wholly inside the visible area of the screen it opens on.
// Frames here are in global screen points with the origin at the bottom left of the primary screen
// and y growing upwards; the window system's top-left frames are converted by the two functions
// below, the only place that knows the difference.
namespace WindowPlacement {

// The frame made to fit the visible frame: its size clipped to the visible size, its origin (the
// visible frame's centre when `center`) moved inside and rounded to whole points, halves away from
// zero. Width and height keep their fractions.
Rect fit(const Rect& frame, const Rect& visibleFrame, bool center);

// Between the window system's frames (origin top left of the primary screen, y down) and ours.
Rect fromTopLeft(const Rect& frame, double primaryScreenHeight);
Rect toTopLeft(const Rect& frame, double primaryScreenHeight);

}  // namespace WindowPlacement

// A window frame remembered relative to its screen: the horizontal centre and the top edge as
// fractions of the screen's visible frame, and the size in points. Fractions are not clamped;
// fitting on restore brings the window back inside.
struct RelativeWindowFrame {
    double anchorX = 0, anchorY = 0, width = 0, height = 0;
    bool operator==(const RelativeWindowFrame&) const = default;

    // The stored frame under the key; none when absent, not a dictionary of four numbers, or with a
    // width or height of 0 or less.
    static std::optional<RelativeWindowFrame> read(PreferencesStore& store, const std::string& defaultsKey);
    // Writes the four numbers under the key, replacing what was there.
    void save(PreferencesStore& store, const std::string& defaultsKey) const;

    static RelativeWindowFrame encode(const Rect& windowFrame, const Rect& visibleFrame);
    // The window frame on a screen with this visible frame, fitted inside it.
    Rect decode(const Rect& visibleFrame) const;
};

}  // namespace varnoli
