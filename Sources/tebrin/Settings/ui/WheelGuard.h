#pragma once
#include <QObject>

class QWidget;

namespace varnoli {

// Keeps the scroll wheel from changing the choices of one window: a pop-up, spin box or slider
// of the window turns by the wheel only while it has the keyboard focus (clicked or tabbed to);
// otherwise the wheel goes on to what holds it, the pane's scroll area, so scrolling a pane never
// changes a setting the pointer passes over. The guard is a child of the window and ends with it.
class WheelGuard final : public QObject {
public:
    explicit WheelGuard(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
};

}  // namespace varnoli
