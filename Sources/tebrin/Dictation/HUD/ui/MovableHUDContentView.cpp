/*
 * Turns left-button presses on the view into moves and resizes of the window that holds it. A
 * press records a gesture with the window's frame and the global pointer position, mouse moves
 * derive a new frame from those two, and the release applies its own position, clears the gesture
 * and reports a change through a callback. With pressHandler set no gesture starts, so the handler
 * has the press to itself. Frames have y growing upwards while Qt's points grow downwards, so y is
 * flipped on the way in.
 */
#include "tebrin/Dictation/HUD/ui/MovableHUDContentView.h"

#include "tebrin/Desktop/ui/ScreenPlacement.h"

#include <QMouseEvent>

namespace varnoli {

MovableHUDContentView::MovableHUDContentView(PreviewHUDGeometry::Metrics metrics, PreviewHUDGeometry::Style style,
                                             QWidget* parent)
    : HUDContentView(metrics, style, parent) {
    // Without tracking, Qt sends move events only while a button is down, and the cursor could not
    // follow a hovering pointer.
    setMouseTracking(true);
}

HUDDrag::Grip MovableHUDContentView::gripAt(const QPoint& point) const {
    // The view's bounds with y growing upwards.
    HUDPoint p{double(point.x()), double(height() - point.y())};
    // In a view 86 high, a point at Qt's y 80 is 6 above the bottom edge. Masking with
    // resizableEdges leaves an empty grip on a fixed edge, which press() then takes as a move.
    return HUDDrag::grip(p, Rect{0, 0, double(width()), double(height())}) & resizableEdges;
}

QCursor MovableHUDContentView::cursorFor(HUDDrag::Grip g) {
    using G = HUDDrag::Grip;
    if (g.empty()) return Qt::OpenHandCursor;
    const bool horizontal = g.has(G::left) || g.has(G::right), vertical = g.has(G::top) || g.has(G::bottom);
    if (horizontal && vertical) {
        // Qt's forward diagonal runs from the bottom left to the top right.
        bool forward = (g.has(G::left) && g.has(G::bottom)) || (g.has(G::right) && g.has(G::top));
        return forward ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

QCursor MovableHUDContentView::cursorFor(const QPoint& point) const {
    HUDDrag::Grip g = gripAt(point);
    return g.empty() ? interiorCursor() : cursorFor(g);
}

void MovableHUDContentView::press(const QPoint& point, const QPoint& globalPoint) {
    QWidget* panel = window();
    if (!panel || panel == this) return;
    // Only a panel that may take the keyboard takes it, when clicked.
    if (auto* hud = dynamic_cast<HUDPanelFactory::Panel*>(panel); hud && hud->keyable() && !panel->isActiveWindow()) {
        panel->raise();
        panel->activateWindow();
    }
    HUDDrag::Grip g = gripAt(point);
    if (pressHandler) {
        pressHandler(g.empty() ? Press{Press::Kind::move, {}} : Press{Press::Kind::resize, g});
        return;
    }
    gesture_ = Gesture{!g.empty(), g, ScreenPlacement::frameOf(*panel), globalPoint};
}

void MovableHUDContentView::track(const QPoint& globalPoint) {
    QWidget* panel = window();
    if (!gesture_ || !panel) return;
    const double dx = globalPoint.x() - gesture_->startPointer.x();
    const double dy = -(globalPoint.y() - gesture_->startPointer.y());  // y up
    // Each step starts again from the frame at the press, so a limit hit on the way does not add
    // up. A pointer going from y 500 to 480 gives dy 20 and lifts the frame by 20.
    Rect frame = gesture_->startFrame;
    if (gesture_->resize) {
        frame = HUDDrag::resized(gesture_->startFrame, gesture_->grip, dx, dy, limits);
        setPreferredTextWidth(textWidth(frame.width));
        if (onResizing) onResizing(frame.width);
    } else {
        frame.x += dx;
        frame.y += dy;
    }
    ScreenPlacement::setFrame(*panel, frame);
}

void MovableHUDContentView::finishGesture() {
    QWidget* panel = window();
    if (!gesture_ || !panel) return;
    Gesture done = *gesture_;
    // Cleared before the callbacks run, so they find no gesture in progress. A click that changed
    // nothing reports nothing.
    gesture_.reset();
    Rect now = ScreenPlacement::frameOf(*panel);
    if (done.resize) {
        if (now != done.startFrame && onResizeEnded) onResizeEnded();
    } else if ((now.x != done.startFrame.x || now.y != done.startFrame.y) && onDragEnded) {
        onDragEnded();
    }
}

void MovableHUDContentView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press(event->position().toPoint(), event->globalPosition().toPoint());
}

void MovableHUDContentView::mouseMoveEvent(QMouseEvent* event) {
    if (gesture_ && (event->buttons() & Qt::LeftButton)) {
        // The grip of the press keeps its cursor even when the pointer slips off the edge.
        if (gesture_->resize) setCursor(cursorFor(gesture_->grip));
        track(event->globalPosition().toPoint());
        return;
    }
    setCursor(cursorFor(event->position().toPoint()));
}

void MovableHUDContentView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !gesture_) return QWidget::mouseReleaseEvent(event);
    track(event->globalPosition().toPoint());  // the release position is applied first
    finishGesture();
}

void MovableHUDContentView::leaveEvent(QEvent* event) {
    if (!gesture_) setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

}  // namespace varnoli
