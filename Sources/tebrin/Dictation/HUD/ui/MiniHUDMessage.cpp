#include "tebrin/Dictation/HUD/MiniHUDMessage.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

namespace varnoli {

namespace {

double pillTextWidth(const QString& shown) {
    // Fonts exist only inside a running application; without one, a typical character width of
    // the pill's 13-point font stands in.
    if (!qGuiApp) return 7.0 * shown.size();
    QFont font = QGuiApplication::font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    return QFontMetricsF(font).horizontalAdvance(shown);
}

}  // namespace

double MiniHUDMessage::warningWidth(const std::string& message) {
    return pillTextWidth(QStringLiteral("ⓘ ") + QString::fromStdString(message));
}

double MiniHUDMessage::successWidth(const std::string& message) { return pillTextWidth(QString::fromStdString(message)); }

}  // namespace varnoli
