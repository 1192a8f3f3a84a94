#include "tebrin/Desktop/ui/ScreenPlacement.h"

#include "tebrin/Desktop/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace varnoli {
namespace {

double primaryHeight() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

Rect toRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

}  // namespace

QScreen* ScreenPlacement::screenUnderMouse() {
    QPoint mouse = QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(mouse)) return screen;
    return QGuiApplication::primaryScreen();
}

Rect ScreenPlacement::visibleFrame(const QScreen& screen) {
    return WindowPlacement::fromTopLeft(toRect(screen.availableGeometry()), primaryHeight());
}

Rect ScreenPlacement::frameOf(const QWidget& window) {
    return WindowPlacement::fromTopLeft(toRect(window.geometry()), primaryHeight());
}

void ScreenPlacement::setFrame(QWidget& window, const Rect& frame) {
    Rect topLeft = WindowPlacement::toTopLeft(frame, primaryHeight());
    // Whole points: the origin is rounded already; a fractional size is rounded by the window system.
    window.setGeometry(int(topLeft.x), int(topLeft.y), qRound(topLeft.width), qRound(topLeft.height));
}

void ScreenPlacement::placeUnderMouse(QWidget& window, bool center) {
    QScreen* screen = screenUnderMouse();
    if (!screen) return;
    setFrame(window, WindowPlacement::fit(frameOf(window), visibleFrame(*screen), center));
}

}  // namespace varnoli
