#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPill.h"

#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace varnoli {

QuickRegisterPill::QuickRegisterPill(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPress) onPress();
    });
}

QSize QuickRegisterPill::titleSize(const std::vector<QuickRegisterRun>& title) {
    double width = 0, height = 0;
    for (const QuickRegisterRun& run : title) {
        const QFontMetricsF metrics(run.font);
        width += metrics.horizontalAdvance(run.text);
        height = std::max(height, metrics.height());
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void QuickRegisterPill::drawTitle(QPainter& painter, const QWidget& widget, const std::vector<QuickRegisterRun>& title,
                                  const QRectF& rect, double opacity) {
    double ascent = 0, descent = 0, width = 0;
    for (const QuickRegisterRun& run : title) {
        const QFontMetricsF metrics(run.font);
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent());
        width += metrics.horizontalAdvance(run.text);
    }
    double x = rect.center().x() - width / 2;
    const double baseline = rect.center().y() - (ascent + descent) / 2 + ascent;
    for (const QuickRegisterRun& run : title) {
        QColor color = run.color.resolve(widget);
        color.setAlphaF(float(color.alphaF() * opacity));
        painter.setPen(color);
        painter.setFont(run.font);
        painter.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
}

QSize QuickRegisterPill::sizeHint() const {
    if (fixedSize) return *fixedSize;
    const QSize text = titleSize(title);
    return {text.width() + int(std::ceil(2 * padding.width())), text.height() + int(std::ceil(2 * padding.height()))};
}

void QuickRegisterPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double r = radius.value_or(shape.height() / 2);
    QPainterPath path;
    path.addRoundedRect(shape, r, r);
    if (filled) {
        QColor fill = filled->resolve(*this);
        if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.4f);
        painter.fillPath(path, fill);
    } else {
        painter.fillPath(path, QuickRegisterPalette::button().resolve(*this));
        painter.setPen(isOn ? QPen(QuickRegisterPalette::selection().resolve(*this), 2)
                            : QPen(QuickRegisterPalette::buttonLine().resolve(*this), 1));
        painter.drawPath(path);
    }
    drawTitle(painter, *this, title, QRectF(rect()), !filled && !isEnabled() ? 0.35 : 1);
}

}  // namespace varnoli
