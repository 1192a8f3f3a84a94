/*
 * Connects Qt's screens and pointer, measured from the top left, with the placement arithmetic,
 * which works in y-up points. The height of the primary screen is the reference for the
 * conversion, or 0 without one. screens() keeps the order of QGuiApplication::screens(), which
 * lets screen() turn a chosen index back into a QScreen.
 */
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace varnoli {

PreviewHUD::Screens PreviewHUD::screens() {
    Screens found;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* each : QGuiApplication::screens()) {
        // The index is taken before the push: with two screens already found, the primary gets 2.
        if (each == primary) found.main = found.screens.size();
        const QRect g = each->geometry();
        Rect frame = WindowPlacement::fromTopLeft({double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                                                  primary ? primary->geometry().height() : 0);
        found.screens.push_back({frame, ScreenPlacement::visibleFrame(*each)});
    }
    return found;
}

QScreen* PreviewHUD::screen(const Appearance& appearance, HUDPoint cursor, const std::optional<Rect>& caret) {
    const QList<QScreen*> list = QGuiApplication::screens();
    const Screens found = screens();
    auto index = PreviewHUDGeometry::screen(appearance, cursor, caret, found.screens, found.main);
    return index && int(*index) < list.size() ? list[int(*index)] : nullptr;
}

HUDSize PreviewHUD::size(const Appearance& appearance, const Rect& visibleFrame, const Metrics& metrics) {
    Appearance scaledAppearance = appearance;
    // The box and the two-line height must come from the same scale, so metrics.scale replaces the
    // appearance's own.
    scaledAppearance.scale = metrics.scale;
    return PreviewHUDGeometry::size(scaledAppearance, visibleFrame, ListeningHUDLayout::twoLineHeight(metrics.scale));
}

HUDPoint PreviewHUD::pointerLocation() {
    const QPoint p = QCursor::pos();
    QScreen* primary = QGuiApplication::primaryScreen();
    Rect point = WindowPlacement::fromTopLeft({double(p.x()), double(p.y()), 0, 0},
                                              primary ? primary->geometry().height() : 0);
    return {point.x, point.y};
}

}  // namespace varnoli
