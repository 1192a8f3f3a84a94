#pragma once
#include "tebrin/Dictation/HUD/HUDDrag.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"

#include <QCursor>
#include <functional>
#include <optional>

namespace varnoli {

// A HUD content view that moves its panel when its interior is dragged and resizes it from an
// edge or a corner, with the matching cursors. The window moves itself: no window manager is
// asked, so the panel never becomes the active window.
class MovableHUDContentView : public HUDContentView {
public:
    struct Press {
        enum class Kind { resize, move };
        Kind kind = Kind::move;
        HUDDrag::Grip grip;  // resize: never empty
    };

    MovableHUDContentView(PreviewHUDGeometry::Metrics metrics, PreviewHUDGeometry::Style style,
                          QWidget* parent = nullptr);

    std::function<void()> onDragEnded;               // a move changed the panel's origin
    std::function<void()> onResizeEnded;             // a resize changed the panel's frame
    std::function<void(double width)> onResizing;    // every step of a live resize
    HUDDrag::Limits limits;
    HUDDrag::Grip resizableEdges{HUDDrag::Grip::all};
    std::function<void(const Press&)> pressHandler;  // when set, takes every press instead

    virtual QCursor interiorCursor() const { return Qt::OpenHandCursor; }
    // The cursor for a point of the view (Qt's top-left coordinates).
    QCursor cursorFor(const QPoint& point) const;
    static QCursor cursorFor(HUDDrag::Grip grip);
    // The grip of a point of the view, limited to the resizable edges.
    HUDDrag::Grip gripAt(const QPoint& point) const;

    // A press at a point of the view, as a mouse-down runs it (subviews forward theirs).
    void press(const QPoint& point, const QPoint& globalPoint);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void track(const QPoint& globalPoint);
    void finishGesture();

    struct Gesture {
        bool resize = false;
        HUDDrag::Grip grip;
        Rect startFrame;      // y up
        QPoint startPointer;  // global, y down
    };
    std::optional<Gesture> gesture_;
};

}  // namespace varnoli
