#include "tebrin/Desktop/ui/WizardBox.h"

#include <QPainter>
#include <QVBoxLayout>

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

WizardBox* WizardBox::wrap(QWidget* view, QMargins inset) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset);
    layout->addWidget(view);
    return this;
}

void WizardBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double inset = stroke_ ? strokeWidth_ / 2 : 0;
    QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(fill_ ? QBrush(*fill_) : Qt::NoBrush);
    painter.setPen(stroke_ ? QPen(*stroke_, strokeWidth_) : Qt::NoPen);
    painter.drawRoundedRect(box, radius_, radius_);
}

}  // namespace varnoli
