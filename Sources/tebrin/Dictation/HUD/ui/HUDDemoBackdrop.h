#pragma once
#include "Platform/Geometry.h"

#include <memory>
#include <optional>

class QWidget;

namespace varnoli {

// The windows the demonstration commands put behind a HUD or a note, so that a screenshot shows
// them over something: borderless, opaque, without a shadow, never taking the pointer or the
// keyboard, shown in front without activating. None when there is no screen.
namespace HUDDemoBackdrop {

// A page of sample text: a planning memo (light) or a code listing (dark, coloured as an editor
// colours it). Without `rect`, 760 × 360 at the bottom centre of the first screen's visible area
// (y-up points); without `level`, window level 2.
std::unique_ptr<QWidget> makeText(bool dark, const std::optional<Rect>& rect, std::optional<int> level);
// A 520 × 170 colour gradient at the bottom centre of the first screen's visible area.
std::unique_ptr<QWidget> makeGradient(bool light);

// Returns once every shown top-level window is mapped by the display server and painted, or after
// `seconds`: a capture line printed before that names a region that is still empty on screen.
void waitUntilDrawn(double seconds = 5);

// The page's text and how often it repeats in a window `height` points high.
const char* page(bool dark);
int pageRepeats(double height);

}  // namespace HUDDemoBackdrop
}  // namespace varnoli
