#include "AppInfra/Shell/ui/CatArt.h"

#include "Platform/AppBundle.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>

#include <cmath>

namespace varnoli {

std::optional<CatArt::Image> CatArt::image(const std::string& name, double pointWidth) {
    return image(name, pointWidth, app_bundle::resourcesDir());
}

// Read as PNG only. Qt's reader, given a format that no plugin provides (PNG is built in), first
// loads every image-format plugin to ask it, with the libraries behind them (JPEG, TIFF, WebP,
// MNG, colour management: about a megabyte), unless it is told not to guess.
static QImage readPng(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

std::optional<CatArt::Image> CatArt::image(const std::string& name, double pointWidth,
                                           const std::filesystem::path& resources) {
    auto folder = resources / "art";
    QImage oneX = readPng(folder / (name + ".png"));
    QImage twoX = readPng(folder / (name + "@2x.png"));
    if (oneX.isNull() || twoX.isNull() || oneX.width() <= 0) return std::nullopt;
    double height = std::round(pointWidth * oneX.height() / oneX.width());
    return Image{QSizeF(pointWidth, height), oneX, twoX};
}

QLabel* CatArt::decorativeView(const Image& image) {
    auto* label = new QLabel;
    qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    const QImage& source = ratio > 1 ? image.twoX : image.oneX;
    QPixmap pixmap = QPixmap::fromImage(source.scaled(QSize(qRound(image.size.width() * (ratio > 1 ? 2 : 1)),
                                                            qRound(image.size.height() * (ratio > 1 ? 2 : 1))),
                                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio > 1 ? 2 : 1);
    label->setPixmap(pixmap);
    label->setFixedSize(image.size.toSize());
    label->setAccessibleName(QString());
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

}  // namespace varnoli
