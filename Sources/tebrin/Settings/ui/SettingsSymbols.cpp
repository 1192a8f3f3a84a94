#include "tebrin/Settings/ui/SettingsSymbols.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace varnoli {
namespace {

QString path(const QString& name) { return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg"); }

QByteArray tinted(const QString& name, const QColor& color) {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
    return svg;
}

}  // namespace

bool SettingsSymbols::has(const QString& name) { return QFile::exists(path(name)); }

QImage SettingsSymbols::image(const QString& name, int size, const QColor& color) {
    QByteArray svg = tinted(name, color);
    if (svg.isEmpty()) return {};
    double scale = qApp ? qApp->devicePixelRatio() : 1;
    QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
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

QIcon SettingsSymbols::icon(const QString& name, int size) {
    return icon(name, size, QGuiApplication::palette().color(QPalette::Text));
}

}  // namespace varnoli
