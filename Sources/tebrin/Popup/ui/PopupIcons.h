#pragma once
#include <QColor>
#include <QPixmap>

namespace varnoli {

// The popup's small header symbols, drawn rather than taken from a font that a desktop may lack.
enum class PopupIcon { magnifyingGlass, clock, mic, micFill };
QPixmap popupIcon(PopupIcon icon, const QColor& colour, int points = 15, double scale = 1);

}  // namespace varnoli
