// Images through Qt's image readers (libpng, libjpeg, and libtiff through the image-formats plugin).
#include "Platform/ImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace varnoli::image_codec {
namespace {

// Recognised by their signatures, so that data labelled PNG but holding a JPEG still reads, and
// data in any other format never reaches a decoder.
std::optional<QByteArray> formatOf(std::string_view data) {
    auto startsWith = [&](std::string_view magic) { return data.substr(0, magic.size()) == magic; };
    if (startsWith("\x89PNG\r\n\x1a\n")) return QByteArray("png");
    if (startsWith("\xff\xd8\xff")) return QByteArray("jpeg");
    if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4))) return QByteArray("tiff");
    if (data.size() >= 12 && data.substr(4, 4) == "ftyp") {
        static const std::string_view brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
        if (std::find(std::begin(brands), std::end(brands), data.substr(8, 4)) != std::end(brands))
            return QByteArray("heic");
    }
    return std::nullopt;
}

bool pluginReads(const QByteArray& format) {
    const auto formats = QImageReader::supportedImageFormats();
    if (format == "heic") return formats.contains("heic") || formats.contains("heif");
    return formats.contains(format);
}

QByteArray readerFormat(const QByteArray& format) {
    if (format == "heic" && !QImageReader::supportedImageFormats().contains("heic")) return "heif";
    return format;
}

// Qt refuses images over 256 MiB by default; our own limit is the pixel count, checked first, so
// Qt's is set just above what the largest image we accept needs.
void allowLargestAcceptedImage() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(int(maximumPixels * 4 / (1024 * 1024)) + 16); });
}

QImage wrapped(const RgbaImage& image) {
    return QImage(image.pixels.data(), image.width, image.height, qsizetype(image.width) * 4, QImage::Format_RGBA8888);
}

bool consistent(const RgbaImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == size_t(image.width) * size_t(image.height) * 4;
}

RgbaImage rgbaOf(QImage image) {
    image.convertTo(QImage::Format_RGBA8888);
    RgbaImage out;
    out.width = image.width();
    out.height = image.height();
    size_t row = size_t(out.width) * 4;
    out.pixels.resize(row * size_t(out.height));
    for (int y = 0; y < out.height; ++y) std::memcpy(out.pixels.data() + row * size_t(y), image.constScanLine(y), row);
    return out;
}

}  // namespace

std::optional<PixelSize> pixelSize(std::string_view data) {
    auto format = formatOf(data);
    if (!format || !pluginReads(*format)) return std::nullopt;
    QByteArray bytes = QByteArray::fromRawData(data.data(), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, readerFormat(*format));
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return PixelSize{size.width(), size.height()};
}

bool canDecode(const std::string& type) {
    if (type == "public.png") return pluginReads("png");
    if (type == "public.jpeg") return pluginReads("jpeg");
    if (type == "public.tiff") return pluginReads("tiff");
    if (type == "public.heic") return pluginReads("heic");
    return false;
}

Decoded decode(std::string_view data) {
    auto format = formatOf(data);
    if (!format || !pluginReads(*format)) return {DecodeStatus::unsupported, {}};
    auto size = pixelSize(data);
    if (!size) return {DecodeStatus::failed, {}};
    if (int64_t(size->width) * size->height > maximumPixels) return {DecodeStatus::tooLarge, {}};

    allowLargestAcceptedImage();
    QByteArray bytes = QByteArray::fromRawData(data.data(), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, readerFormat(*format));
    reader.setAutoTransform(false);  // the pixels as stored, the size the header stated
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {DecodeStatus::failed, {}};
    // The header is what we checked; a decoder that produced something else is not trusted.
    if (image.width() != size->width || image.height() != size->height) return {DecodeStatus::failed, {}};
    return {DecodeStatus::decoded, rgbaOf(std::move(image))};
}

PixelSize fittedSize(PixelSize size, PixelSize box) {
    if (size.width <= 0 || size.height <= 0 || box.width <= 0 || box.height <= 0) return {};
    double scale = std::min({double(box.width) / size.width, double(box.height) / size.height, 1.0});
    return {std::max(int(std::floor(size.width * scale)), 1), std::max(int(std::floor(size.height * scale)), 1)};
}

RgbaImage scaledToFit(const RgbaImage& image, PixelSize box) {
    PixelSize target = fittedSize({image.width, image.height}, box);
    if (!consistent(image) || target == PixelSize{} || target == PixelSize{image.width, image.height}) return image;
    // Smooth scaling must mix premultiplied colours, or transparent pixels bleed their colour in.
    QImage source = wrapped(image).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return rgbaOf(source.scaled(target.width, target.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

std::optional<std::string> encodePNG(const RgbaImage& image) {
    if (!consistent(image)) return std::nullopt;
    QImage picture = wrapped(image).copy();
    const int dotsPerMeterAt72Dpi = 2835;
    picture.setDotsPerMeterX(dotsPerMeterAt72Dpi);
    picture.setDotsPerMeterY(dotsPerMeterAt72Dpi);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) return std::nullopt;
    return std::string(bytes.constData(), size_t(bytes.size()));
}

}  // namespace varnoli::image_codec
