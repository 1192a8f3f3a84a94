#include "tebrin/Settings/ui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QSlider>
#include <QWidget>

namespace varnoli {
namespace {

// The controls whose value the wheel turns (a scroll bar scrolls, and keeps its wheel).
bool turnsByWheel(const QObject& object) {
    return qobject_cast<const QComboBox*>(&object) || qobject_cast<const QAbstractSpinBox*>(&object) ||
           qobject_cast<const QSlider*>(&object);
}

// Qt gives the focus to a control of the wheel-focus policy before the control sees the wheel, which
// would let the wheel turn it: such a control takes the focus by click and tab only.
void takeNoFocusByWheel(QWidget& control) {
    if (control.focusPolicy() == Qt::WheelFocus) control.setFocusPolicy(Qt::StrongFocus);
}

}  // namespace

WheelGuard::WheelGuard(QWidget& window) : QObject(&window), window_(window) {
    // Each control is seen when it shows, whenever it was added; the filter goes with this object.
    qApp->installEventFilter(this);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Show) return false;
    if (!watched->isWidgetType() || !turnsByWheel(*watched)) return false;
    auto& control = static_cast<QWidget&>(*watched);
    if (control.window() != &window_) return false;
    if (event->type() == QEvent::Show) {
        takeNoFocusByWheel(control);
        return false;
    }
    if (control.hasFocus()) return false;
    // Left unaccepted, the wheel goes on to the control's parents, the first of which that scrolls.
    event->ignore();
    return true;
}

}  // namespace varnoli
