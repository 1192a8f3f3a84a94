#include "tebrin/Desktop/ui/WizardBox.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {

WizardBox::WizardBox(std::optional<QColor> fill, std::optional<QColor> stroke, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), stroke_(stroke), radius_(radius) {}

void WizardBox::setFill(std::optional<QColor> fill) {
    fill_ = fill;
    update();
}

void WizardBox::setStroke(std::optional<QColor> stroke, double width) {
    stroke_ = stroke;
    strokeWidth_ = width;
    update();
}

void WizardBox::setStrokeWidth(double width) {
    strokeWidth_ = width;
    update();
}

void WizardBox::setRadius(double radius) {
    radius_ = radius;
    update();
}

QRectF WizardBox::outline(const QRectF& bounds, bool stroked, double strokeWidth) {
    const double inset = stroked ? strokeWidth / 2 : 0;
    return bounds.adjusted(inset, inset, -inset, -inset);
}

double WizardBox::cornerRadius(const QRectF& outline, double radius, bool stroked, double strokeWidth) {
    const double inset = stroked ? strokeWidth / 2 : 0;
    return std::max(0.0, std::min({outline.width() / 2, outline.height() / 2, radius - inset}));
}

WizardBox* WizardBox::wrap(QWidget* view, QMargins inset) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset);
    layout->addWidget(view);
    return this;
}

void WizardBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = outline(QRectF(rect()), stroke_.has_value(), strokeWidth_);
    const double radius = cornerRadius(box, radius_, stroke_.has_value(), strokeWidth_);
    painter.setBrush(fill_ ? QBrush(*fill_) : Qt::NoBrush);
    painter.setPen(stroke_ ? QPen(*stroke_, strokeWidth_) : Qt::NoPen);
    painter.drawRoundedRect(box, radius, radius);
}

}  // namespace varnoli
