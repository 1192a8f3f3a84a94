/*
 * Turns bundled SVG files into tinted images and icons. The tint is written into the SVG text as a
 * plain colour, while its alpha is applied separately as painter opacity. An icon given a fixed
 * colour holds finished pixmaps; one given a colour function holds a SymbolEngine, which reads the
 * file and asks for the colour at each drawing.
 */
#include "tebrin/Settings/ui/SettingsSymbols.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace varnoli {
namespace {

QString path(const QString& name) { return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg"); }

// HexRgb drops the alpha, so callers must apply it themselves. A file that cannot be opened gives
// an empty result, and callers then draw nothing.
QByteArray tinted(const QString& name, const QColor& color) {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
    return svg;
}

// Draws the picture in the colour of the moment: the palette's, or a widget's.
class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString name, std::function<QColor()> color) : name_(std::move(name)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_();
        // Dims relative to the given colour: an alpha of 0.78 becomes 0.78 * 0.4 = 0.312.
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.4f);
        QByteArray svg = tinted(name_, color);
        if (svg.isEmpty()) return;
        QSvgRenderer renderer(svg);
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        renderer.render(painter, QRectF(rect));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        // A new pixmap's content is undefined, so it is cleared before drawing.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }
    QIconEngine* clone() const override { return new SymbolEngine(name_, color_); }

private:
    QString name_;
    std::function<QColor()> color_;
};

}  // namespace

bool SettingsSymbols::has(const QString& name) { return QFile::exists(path(name)); }

QImage SettingsSymbols::image(const QString& name, int size, const QColor& color) {
    QByteArray svg = tinted(name, color);
    if (svg.isEmpty()) return {};
    double scale = qApp ? qApp->devicePixelRatio() : 1;
    QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
    // At a ratio of 2 a 16-point picture has 32 x 32 pixels; with the ratio set before painting,
    // the painter still draws in 16 points.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

QIcon SettingsSymbols::icon(const QString& name, int size, const QColor& color) {
    QImage picture = image(name, size, color);
    if (picture.isNull()) return {};
    QIcon icon(QPixmap::fromImage(picture));
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.4f);
    icon.addPixmap(QPixmap::fromImage(image(name, size, disabled)), QIcon::Disabled);
    return icon;
}

QIcon SettingsSymbols::icon(const QString& name, int size, std::function<QColor()> color) {
    (void)size;  // an icon takes the size it is drawn at
    // Checked now, so that a missing picture gives a null icon and not an engine that draws
    // nothing.
    if (!has(name)) return {};
    return QIcon(new SymbolEngine(name, std::move(color)));
}

QIcon SettingsSymbols::icon(const QString& name, int size) {
    return icon(name, size, std::function<QColor()>([] { return QGuiApplication::palette().color(QPalette::Text); }));
}

}  // namespace varnoli
