#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"

#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QPointer>

#include <algorithm>

namespace varnoli {

OnboardingPopover::OnboardingPopover(QWidget* owner, QWidget* anchor, bool takesKeyboard)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint | (takesKeyboard ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus)),
      anchor_(anchor) {
    setAttribute(Qt::WA_ShowWithoutActivating, !takesKeyboard);
    // A one-pixel edge around the content: the box stands apart from the page it lies on.
    setContentsMargins(1, 1, 1, 1);
    QPointer<OnboardingPopover> self = this;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self && state != Qt::ApplicationActive) self->close();
    });
}

void OnboardingPopover::placeBesideAnchor(const QWidget* keepClear) {
    // Its whole content, up to the screen: content that grew while it showed (the help that
    // shows a path to copy) has its layouts' requests waiting in the queue, and adjustSize would
    // hold a window to two thirds of the screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout()) layout()->activate();
    const QSize wanted = sizeHint().expandedTo(minimumSizeHint());
    resize(screen() ? wanted.boundedTo(screen()->availableGeometry().size()) : wanted);
    if (!anchor_) return;
    constexpr int gap = 8;
    const QPoint side = anchor_->mapToGlobal(QPoint(anchor_->width(), anchor_->height() / 2));
    const QRect window = anchor_->window()->geometry();  // a window's inside, without its frame
    const int lowest = std::max(window.top() + gap, window.bottom() + 1 - gap - height());
    QRect placed(QPoint(side.x() + gap, std::clamp(side.y() - height() / 2, window.top() + gap, lowest)), size());
    if (keepClear && keepClear->isVisible()) {
        const QRect clear(keepClear->mapToGlobal(QPoint(0, 0)), keepClear->size());
        if (placed.intersects(clear)) placed.moveBottom(std::max(window.top() + gap + height() - 1, clear.top() - gap - 1));
    }
    move(placed.topLeft());
}

void OnboardingPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OnboardingColor::edge().resolve(*this));
}

void OnboardingPopover::showEvent(QShowEvent* event) {
    qApp->installEventFilter(this);
    QFrame::showEvent(event);
}

void OnboardingPopover::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    QFrame::hideEvent(event);
    if (onHidden) onHidden();
}

bool OnboardingPopover::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Inside it, or in a list one of its controls opened: the popover's own.
    if (!widget || widget == this || isAncestorOf(widget) || QApplication::activePopupWidget()) return false;
    close();
    return widget == anchor_ || (anchor_ && anchor_->isAncestorOf(widget));
}

}  // namespace varnoli
