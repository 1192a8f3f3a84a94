#pragma once
// The contrast of text as a test reads it off a grab of our widgets.
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace varnoli::test {

// The WCAG contrast between the ground of a grab (its corner) and its strongest ink.
inline double inkContrast(const QImage& image) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double ground = luminance(image.pixelColor(0, 0));
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double ink = luminance(image.pixelColor(x, y));
            best = std::max(best, (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05));
        }
    return best;
}

}  // namespace varnoli::test
