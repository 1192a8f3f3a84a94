/*
 * Builds the undo toast's panel on first use, then refills, resizes and reshows that same panel
 * for later closes. show() stores the undo callback, lays out the label and button, and starts a
 * timer that leads to a fade and then hide(). Both show() and hide() advance a shared generation
 * counter, and a pending timer compares its own copy with it to learn whether it is stale. A click
 * on the button ends the toast early and runs the stored callback.
 */
#include "tebrin/Dictation/Sticky/ui/StickyUndoTag.h"

#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Foundations/L10n.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace varnoli {
namespace {

// The toast's face: a dark rounded plate that reports the pointer entering and leaving it.
class UndoTagView final : public QWidget {
public:
    std::function<void(bool)> onHover;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 15, 15);
        painter.fillPath(path, QColor(28, 28, 30, 235));
    }
    void enterEvent(QEnterEvent*) override {
        if (onHover) onHover(true);
    }
    void leaveEvent(QEvent*) override {
        if (onHover) onHover(false);
    }
};

QFont tagFont(QFont::Weight weight) {
    QFont font;
    font.setPixelSize(13);  // 12.5 points, in whole pixels
    font.setWeight(weight);
    return font;
}

}  // namespace

StickyUndoTag::StickyUndoTag() = default;
StickyUndoTag::~StickyUndoTag() = default;

QWidget* StickyUndoTag::window() const { return panel_.get(); }

void StickyUndoTag::ensurePanel() {
    if (panel_) return;
    // The size here is only a start: show() sets the real frame once the texts are known. The
    // radius below matches the plate that UndoTagView paints, half the 30-point height.
    panel_.reset(HUDPanelFactory::makePanel({200, 30}, false));
    panel_->setObjectName("jp.varnoli.stickyUndo");
    auto* view = new UndoTagView;
    view->onHover = [this](bool inside) { hovering_ = inside; };
    label_ = new QLabel(view);
    label_->setFont(tagFont(QFont::Medium));
    label_->setStyleSheet("color: rgba(255, 255, 255, 235);");
    button_ = new QPushButton(view);
    button_->setFont(tagFont(QFont::DemiBold));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setStyleSheet("QPushButton { color: white; border: none; border-radius: 11px; "
                           "background: rgba(255, 255, 255, 46); }");
    QObject::connect(button_, &QPushButton::clicked, view, [this] { undoPressed(); });
    panel_->setCornerRadius(15);
    panel_->setContentView(view);
}

void StickyUndoTag::show(int count, const std::optional<Rect>& visibleFrame, std::function<void()> undo) {
    ensurePanel();
    ++generation_;
    onUndo_ = std::move(undo);
    label_->setText(QString::fromStdString(count == 1 ? L10n::localized("dictation.sticky.toast.closed")
                                                      : L10n::localized("dictation.sticky.toast.closedMany", {std::to_string(count)})));
    button_->setText(QString::fromStdString(L10n::localized("dictation.sticky.toast.undo")));
    std::optional<Rect> v = visibleFrame;
    if (!v)
        if (QScreen* screen = ScreenPlacement::screenUnderMouse()) v = ScreenPlacement::visibleFrame(*screen);
    if (!v) return;
    label_->adjustSize();
    // The button's text gets 10 points on each side. The row is 14 before the label, 10 between
    // label and button, and 5 after the button: a text 30.4 wide gives b = 51, and with a label of
    // 120, w = 200.
    const double b = std::ceil(QFontMetricsF(button_->font()).horizontalAdvance(button_->text()) + 20);
    const double w = std::ceil(b + label_->width() + 14 + 10 + 5);
    // Centred, but kept 16 inside the frame. The outer max wins when the toast is too wide, so its
    // left edge stays in view: in a frame 200 wide at x = 0, w = 250 gives x = 16.
    const double x = std::round(std::max(v->x + 16, std::min(v->x + v->width / 2 - w / 2, v->x + v->width - 16 - w)));
    const double y = std::round(std::min(v->y + v->height - 26, v->y + 24));
    ScreenPlacement::setFrame(*panel_, {x, y, w, 30});
    label_->move(14, int(std::round((30 - label_->height()) / 2.0)));
    button_->setGeometry(int(w - 5 - b), 4, int(b), 22);
    // A finished fade leaves the window at opacity 0, so it has to be restored before the panel is
    // shown again.
    panel_->setWindowOpacity(1);
    panel_->orderFrontRegardless();
    scheduleFade(shownMilliseconds);
}

void StickyUndoTag::scheduleFade(int milliseconds) {
    // Each call keeps the generation it was started for, so a timer from an earlier toast does
    // nothing. With the pointer resting at 6 s and gone at 6.4 s, the check at 7 s starts the 300
    // ms fade.
    const uint64_t generation = generation_;
    QTimer::singleShot(milliseconds, panel_.get(), [this, generation] {
        if (generation != generation_ || !panel_) return;
        // The toast stays while the pointer rests on it, looked at again every second.
        if (hovering_) return scheduleFade(1000);
        auto* fade = new QPropertyAnimation(panel_.get(), "windowOpacity", panel_.get());
        fade->setEndValue(0.0);
        fade->setDuration(300);
        QObject::connect(fade, &QAbstractAnimation::finished, panel_.get(), [this, generation] {
            if (generation == generation_) hide();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void StickyUndoTag::hide() {
    ++generation_;
    onUndo_ = nullptr;
    if (panel_) panel_->orderOut();
}

void StickyUndoTag::undoPressed() {
    // The callback is taken out first because hide() clears onUndo_. It runs last, so an undo that
    // calls show() does not have its new toast hidden here.
    std::function<void()> undo = std::move(onUndo_);
    hide();
    if (undo) undo();
}

std::optional<StickyUndoTag::OnScreen> StickyUndoTag::onScreen() const {
    if (!panel_ || !panel_->isVisible()) return std::nullopt;
    return OnScreen{ScreenPlacement::frameOf(*panel_), label_->text().toStdString(), button_->text().toStdString()};
}

}  // namespace varnoli
