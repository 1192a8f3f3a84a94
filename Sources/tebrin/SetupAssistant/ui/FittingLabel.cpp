/*
 * Picks a font size at which a text fits a given width, and falls back to an ellipsis or to
 * wrapping when none does. The full text lives in text_, because the base label may hold just the
 * shortened form. The constructor and setText() run fit(); after changing a public size, width or
 * line count the caller has to run it.
 */
#include "tebrin/SetupAssistant/ui/FittingLabel.h"

#include "tebrin/Home/ui/HomeKit.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

namespace varnoli {

FittingLabel::FittingLabel(double size, double minSize, QFont::Weight weight, const DynamicColor& color, double width,
                           int lines, double wrapSize, Qt::Alignment alignment, QWidget* parent)
    : QLabel(parent), size(size), minSize(minSize), wrapSize(wrapSize), weight(weight), lines(lines), fitWidth(width),
      color_(color) {
    setTextFormat(Qt::PlainText);
    setAlignment(alignment | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setColor(color);
    fit();
}

void FittingLabel::setText(const QString& text) {
    text_ = text;
    fit();
}

void FittingLabel::setColor(const DynamicColor& color) {
    color_ = color;
    HomeKit::setTextColor(*this, color_.resolve(*this));
}

void FittingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        const QColor wanted = color_.resolve(*this);
        // Setting the colour can come back here as another palette change; comparing first ends
        // that round trip.
        if (palette().color(QPalette::WindowText) != wanted) HomeKit::setTextColor(*this, wanted);
    }
}

std::optional<double> FittingLabel::oneLineSize(double size, double minSize, double width,
                                                const std::function<double(double size)>& widthAt) {
    // From 15 down to 13 this tries 15, 14.5, 14, 13.5 and 13. The 0.01 keeps a rounding error
    // from skipping minSize itself.
    for (double s = size; s >= minSize - 0.01; s -= 0.5)
        if (widthAt(s) <= width) return s;
    return std::nullopt;
}

void FittingLabel::fit() {
    // Rounded up, so a text 200.3 wide counts as 201 and does not fit into 200.
    auto widthAt = [this](double s) { return std::ceil(QFontMetricsF(HomeKit::font(s, weight)).horizontalAdvance(text_)); };
    if (auto fitted = oneLineSize(size, minSize, fitWidth, widthAt)) {
        fitted_ = *fitted;
        wrapped_ = false;
        setWordWrap(false);
        setFont(HomeKit::font(fitted_, weight));
        QLabel::setText(text_);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else if (lines < 2) {
        fitted_ = minSize;
        wrapped_ = false;
        setWordWrap(false);
        const QFont font = HomeKit::font(minSize, weight);
        setFont(font);
        // The base class's setText, since this class's own would store the shortened text as the
        // full one and call fit() again.
        QLabel::setText(QFontMetricsF(font).elidedText(text_, Qt::ElideRight, fitWidth));
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        fitted_ = wrapSize;
        wrapped_ = true;
        const QFont font = HomeKit::font(wrapSize, weight);
        setFont(font);
        setWordWrap(true);
        QLabel::setText(text_);
        // The line limit is kept by height alone: two lines with a spacing of 18.4 allow 37
        // pixels.
        setMaximumHeight(int(std::ceil(QFontMetricsF(font).lineSpacing() * lines)));
    }
    setMaximumWidth(int(std::ceil(fitWidth)));
    updateGeometry();
}

}  // namespace varnoli
