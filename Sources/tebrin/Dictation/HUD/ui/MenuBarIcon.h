#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string_view>

class QPainter;

namespace varnoli {

// The status item's small monochrome picture in the style the settings choose, with a warning
// badge while a warning stands; drawn from paths on an 18-unit grid (y up), so it is sharp at any
// size and takes the panel's ink.
namespace MenuBarIcon {

enum class Style { mic, plain, wave, bars, speech };
enum class State { idle, warning };

// From the "menu_bar_icon_style" setting: mic, speech, voice (the mark) or bars; never wave.
Style style(std::string_view configValue);

// The picture at `pixels` × `pixels` in `ink`, its alpha the shape.
QImage image(State state, Style style, const QColor& ink, int pixels);
// An icon of the 18- and 36-pixel pictures.
QIcon icon(State state, Style style, const QColor& ink);
// Draws into `rect` of a painter (y down), as the 18-unit square.
void draw(QPainter& painter, State state, Style style, const QRectF& rect);

// The mark glyph's outline (y up), made once; none when no font gave a glyph.
const std::optional<QPainterPath>& outline();
// The transform that centres an ink rectangle at `center` with its longer side `size`; none for
// an empty ink.
std::optional<QTransform> fit(const QRectF& ink, double size, QPointF center);

}  // namespace MenuBarIcon
}  // namespace varnoli
