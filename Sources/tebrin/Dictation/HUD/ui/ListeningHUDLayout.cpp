/*
 * Measures the listening face's text from its fonts. textHeight lays a text out line by line with
 * the wrap mode that LiveTextView also paints with, while the other heights come from font metrics
 * alone. Measured and painted lines agree only when both sides use the same scale and width.
 */
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"

#include "tebrin/Dictation/HUD/PreviewHUDGeometry.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <cmath>

namespace varnoli::ListeningHUDLayout {

using HUDGeometry::scaled;

namespace {

QFont pixelFont(double size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(std::max(1, int(size)));
    font.setWeight(weight);
    return font;
}

}  // namespace

TextAttributes textAttributes(double scale) {
    return {pixelFont(scaled(17, scale), QFont::Medium), scaled(5, scale)};
}

double textHeight(const QString& text, double width, const TextAttributes& attributes, double trailerWidth) {
    QTextLayout layout(text, attributes.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(attributes.font);
    double y = 0;
    int lines = 0;
    double lastWidth = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Spacing goes between lines and not after the last, so two lines of height h give 2·h +
        // spacing, as in twoLineTextHeight.
        if (lines > 0) y += attributes.lineSpacing;
        line.setPosition(QPointF(0, y));
        y += metrics.height();
        lastWidth = line.naturalTextWidth();
        ++lines;
    }
    layout.endLayout();
    if (lines == 0) y = metrics.height();
    // A trailer that does not fit after the last line's text wraps to a line of its own.
    if (trailerWidth > 0 && lastWidth + trailerWidth > width) y += attributes.lineSpacing + metrics.height();
    return y;
}

double twoLineTextHeight(double scale) {
    TextAttributes attributes = textAttributes(scale);
    return QFontMetricsF(attributes.font).height() * 2 + attributes.lineSpacing;
}

double twoLineHeight(double scale) { return PreviewHUDGeometry::twoLineHeight(twoLineTextHeight(scale), scale); }

double minBoxHeight(double s) {
    const double h11 = QFontMetricsF(pixelFont(scaled(11, s), QFont::Medium)).height();
    const double h15 = QFontMetricsF(pixelFont(scaled(15, s), QFont::Normal)).height();
    // At scale 1 this is 14 + 10 + h11 + 5 + 2·h15, that is 29 plus one small and two larger line
    // heights. Rounding up keeps a fractional metric from making the box too short.
    return std::ceil(scaled(14, s) + (scaled(14, s) - scaled(4, s)) + h11 + scaled(5, s) + 2 * h15);
}

}  // namespace varnoli::ListeningHUDLayout
