#include "tebrin/Dictation/HUD/MiniHUDMessage.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

namespace varnoli {

double MiniHUDMessage::warningWidth(const std::string& message) {
    const QString shown = QStringLiteral("ⓘ ") + QString::fromStdString(message);
    // Fonts exist only inside a running application; without one, a typical character width of
    // the pill's 13-point font stands in.
    if (!qGuiApp) return 7.0 * shown.size();
    QFont font = QGuiApplication::font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    return QFontMetricsF(font).horizontalAdvance(shown);
}

}  // namespace varnoli
