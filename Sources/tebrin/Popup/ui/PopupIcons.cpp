#include "tebrin/Popup/ui/PopupIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace varnoli {

QPixmap popupIcon(PopupIcon icon, const QColor& colour, int points, double scale) {
    QPixmap pixmap(int(points * scale), int(points * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = points;
    QPen pen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    switch (icon) {
    case PopupIcon::magnifyingGlass:
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.58, s * 0.58));
        p.drawLine(QPointF(s * 0.6, s * 0.6), QPointF(s * 0.9, s * 0.9));
        break;
    case PopupIcon::clock:
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.5, s * 0.25));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.7, s * 0.6));
        break;
    case PopupIcon::mic:
    case PopupIcon::micFill: {
        QRectF capsule(s * 0.34, s * 0.06, s * 0.32, s * 0.54);
        if (icon == PopupIcon::micFill) {
            QPainterPath path;
            path.addRoundedRect(capsule, s * 0.16, s * 0.16);
            p.fillPath(path, colour);
        } else {
            p.drawRoundedRect(capsule, s * 0.16, s * 0.16);
        }
        p.drawArc(QRectF(s * 0.2, s * 0.22, s * 0.6, s * 0.52), 180 * 16, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.74), QPointF(s * 0.5, s * 0.92));
        break;
    }
    }
    return pixmap;
}

}  // namespace varnoli
