#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <functional>

namespace varnoli {

// The kit's small pictures, bundled as SVG resources and tinted when drawn.
namespace SettingsSymbols {
bool has(const QString& name);
// The picture at `size` points in `color`; an empty image when there is no such picture.
QImage image(const QString& name, int size, const QColor& color);
// An icon in the application palette's text colour (and its disabled colour), or in the colour
// `color` gives. Either is looked up each time the icon is drawn, so that it follows a change of
// appearance; a null icon when there is no such picture.
QIcon icon(const QString& name, int size = 16);
QIcon icon(const QString& name, int size, std::function<QColor()> color);
// The same in one fixed colour.
QIcon icon(const QString& name, int size, const QColor& color);
}  // namespace SettingsSymbols

}  // namespace varnoli
