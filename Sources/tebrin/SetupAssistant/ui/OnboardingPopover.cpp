#include "tebrin/SetupAssistant/ui/OnboardingPopover.h"

#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <optional>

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

void OnboardingPopover::placeBesideAnchor(const std::vector<const QWidget*>& keepClear) {
    adjustSize();
    if (!anchor_) return;
    constexpr int gap = 8;
    const QPoint side = anchor_->mapToGlobal(QPoint(anchor_->width(), anchor_->height() / 2));
    const QRect window = anchor_->window()->geometry();  // a window's inside, without its frame
    const int highest = window.top() + gap, lowest = std::max(highest, window.bottom() + 1 - gap - height());
    const int wanted = std::clamp(side.y() - height() / 2, highest, lowest);
    // The lines in sight, each widened by the gap: the popover may stand at a top outside all of them.
    std::vector<QRect> clear;
    for (const QWidget* line : keepClear)
        if (line && line->isVisible()) clear.emplace_back(QRect(line->mapToGlobal(QPoint(0, 0)), line->size()).adjusted(-gap, -gap, gap, gap));
    const int x = side.x() + gap;
    for (; !clear.empty(); clear.pop_back()) {
        auto free = [&](int top) {
            const QRect placed(QPoint(x, top), size());
            return std::none_of(clear.begin(), clear.end(), [&](const QRect& line) { return placed.intersects(line); });
        };
        // The tops worth trying: the wanted one, and each one that just clears a line above or below.
        std::vector<int> tops = {wanted};
        for (const QRect& line : clear) tops.insert(tops.end(), {line.bottom() + 1, line.top() - height()});
        std::optional<int> best;
        for (int top : tops)
            if (top >= highest && top <= lowest && free(top) && (!best || std::abs(top - wanted) < std::abs(*best - wanted)))
                best = top;
        if (best) return move(x, *best);
    }
    move(x, wanted);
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
