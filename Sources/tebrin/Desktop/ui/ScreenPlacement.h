#pragma once
#include "Platform/Geometry.h"

#include <optional>

class QScreen;
class QWidget;

namespace varnoli {

// The desktop side of WindowPlacement: screens and window frames converted to bottom-left
// coordinates. Main thread only.
namespace ScreenPlacement {

// The screen containing the mouse pointer, else the primary screen; none without screens.
QScreen* screenUnderMouse();
Rect visibleFrame(const QScreen& screen);
Rect frameOf(const QWidget& window);
void setFrame(QWidget& window, const Rect& frame);
// Moves the window onto the screen under the mouse, fitted (and centred when asked).
void placeUnderMouse(QWidget& window, bool center);

}  // namespace ScreenPlacement

}  // namespace varnoli
