/*
 * Places widgets left to right, wraps them into rows, and reports a height that follows the width.
 * Positions are computed in frames() alone: the size hints take its height, layOut() its
 * rectangles. New views and resizes both end in layOut().
 */
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterFlowView.h"

#include <algorithm>
#include <cmath>

namespace varnoli {

QuickRegisterFlowView::QuickRegisterFlowView(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QuickRegisterFlowView::setViews(std::vector<QWidget*> views) {
    // A widget already held here must not be passed in again: it would still be deleted.
    for (QWidget* old : views_) {
        old->hide();
        old->deleteLater();
    }
    views_ = std::move(views);
    for (QWidget* view : views_) {
        view->setParent(this);
        view->show();
    }
    updateGeometry();
    layOut();
}

std::pair<std::vector<QRect>, int> QuickRegisterFlowView::frames(double width) const {
    std::vector<QRect> frames;
    double x = 0, y = 0, rowHeight = 0;
    for (QWidget* view : views_) {
        const QSize fitting = view->sizeHint();
        const double w = std::min(std::ceil(double(fitting.width())), width);
        const double h = std::ceil(double(fitting.height()));
        // The test x > 0 lets a row's first view stay, however wide. At width 100 and spacing 6,
        // widths 60, 30 and 20 give x 0 and 66; the third would end at 122, so it wraps.
        if (x > 0 && x + w > width) {
            y += rowHeight + spacing.height();
            x = 0;
            rowHeight = 0;
        }
        frames.emplace_back(int(x), int(y), int(w), int(h));
        rowHeight = std::max(rowHeight, h);
        x += w + spacing.width();
    }
    return {frames, views_.empty() ? 0 : int(std::ceil(y + rowHeight))};
}

QSize QuickRegisterFlowView::sizeHint() const {
    return {int(preferredWidth), frames(preferredWidth).second};
}

void QuickRegisterFlowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void QuickRegisterFlowView::layOut() {
    const double width = this->width() > 1 ? this->width() : preferredWidth;
    const auto [rects, height] = frames(width);
    for (size_t i = 0; i < views_.size(); ++i) views_[i]->setGeometry(rects[i]);
    if (std::abs(height - frames(preferredWidth).second) > 0.5) updateGeometry();
}

}  // namespace varnoli
