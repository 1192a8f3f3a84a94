#include "tebrin/Desktop/ui/OwnWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

namespace varnoli::OwnWindows {

bool haveKeyboard() {
    if (!qApp) return false;
    return QApplication::activePopupWidget() != nullptr || QGuiApplication::focusWindow() != nullptr;
}

}  // namespace varnoli::OwnWindows
