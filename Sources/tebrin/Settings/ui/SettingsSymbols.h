#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace varnoli {

// The kit's small pictures, bundled as SVG resources and tinted when drawn.
namespace SettingsSymbols {
bool has(const QString& name);
// The picture at `size` points in `color`; an empty image when there is no such picture.
QImage image(const QString& name, int size, const QColor& color);
// An icon in the palette's text colour (and its disabled colour).
QIcon icon(const QString& name, int size = 16);
QIcon icon(const QString& name, int size, const QColor& color);
}  // namespace SettingsSymbols

}  // namespace varnoli
