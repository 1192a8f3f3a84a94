#pragma once
#include "Platform/ImageCodec.h"

#include <QImage>

namespace varnoli {

// A decoded image as a Qt image that holds a copy of the pixels.
inline QImage toQImage(const RgbaImage& image) {
    QImage view(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
    return view.copy();
}

}  // namespace varnoli
