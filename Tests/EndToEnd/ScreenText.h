#pragma once
// Words read off the X server's screen by the system's text recogniser, for the tests of what a
// window shows. A window is shown before it is painted: read until the words are there.
#include "Platform/ImageCodec.h"
#include "Platform/TextRecognizer.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <string>

namespace varnoli::test {

// How a window's words stand on its ground.
struct Ink {
    bool light = false;   // light words on a dark ground
    int threshold = 128;  // the grey level between the words and the ground
    int scale = 2;        // the grab is enlarged this many times before it is read
    bool smooth = false;  // enlarged smoothly, for small type
};

// The words in the screen's rectangle of `window`, every pixel on the words' side of the
// threshold made black and the others white; empty when there are none.
inline std::string screenText(QGuiApplication& app, const ShownWindow& window, const Ink& ink) {
    QImage shot = app.primaryScreen()
                      ->grabWindow(0, window.x, window.y, window.width, window.height)
                      .toImage()
                      .scaled(window.width * ink.scale, window.height * ink.scale, Qt::IgnoreAspectRatio,
                              ink.smooth ? Qt::SmoothTransformation : Qt::FastTransformation)
                      .convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < shot.height(); ++y)
        for (uchar* pixel = shot.scanLine(y); pixel < shot.scanLine(y) + shot.width(); ++pixel) {
            const bool word = ink.light ? *pixel > ink.threshold : *pixel < ink.threshold;
            *pixel = word ? 0 : 255;
        }
    shot = shot.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage image{shot.width(), shot.height(),
                    std::vector<uint8_t>(shot.constBits(), shot.constBits() + shot.sizeInBytes())};
    const TextRecognition read = makeSystemTextRecognizer()->recognize(image, {"eng"});
    EXPECT_EQ(read.status, RecognitionStatus::recognized) << read.error;
    return read.text;
}

}  // namespace varnoli::test
