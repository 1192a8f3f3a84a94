#include "tebrin/Popup/ui/HistoryItemView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

namespace varnoli {
namespace {

constexpr int rowHeight = 24;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QColor tint(HistoryItemLabel::StarTint tint, const QPalette& palette) {
    QColor selectedText = palette.color(QPalette::HighlightedText);
    switch (tint) {
    case HistoryItemLabel::StarTint::tertiary: return withAlpha(palette.color(QPalette::Text), 0.3);
    case HistoryItemLabel::StarTint::selectedDim: return withAlpha(selectedText, 0.6);
    case HistoryItemLabel::StarTint::yellow: return QColor(255, 204, 0);
    case HistoryItemLabel::StarTint::selected: return selectedText;
    }
    return selectedText;
}

// The label as runs: the name in the primary colour, the separator and content dimmed, each
// match bold in black on the find-highlight yellow.
void drawLabel(QPainter& painter, const HistoryItemCell& cell, const QRect& rect, const QFont& font,
               const QPalette& palette, bool emphasized) {
    const QString text = QString::fromStdString(cell.label.text);
    QColor primary = emphasized ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    QColor secondary = emphasized ? withAlpha(primary, 0.7) : withAlpha(palette.color(QPalette::Text), 0.45);
    if (cell.label.plain) {
        painter.setPen(primary);
        painter.setFont(font);
        painter.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
        return;
    }
    QList<QTextLayout::FormatRange> formats;
    auto run = [&](int start, int length, const QTextCharFormat& format) {
        if (length > 0) formats.append(QTextLayout::FormatRange{start, length, format});
    };
    QTextCharFormat name, dimmed, match;
    name.setForeground(primary);
    dimmed.setForeground(secondary);
    QFont bold = font;
    bold.setBold(true);
    match.setFont(bold);
    match.setForeground(Qt::black);
    match.setBackground(QColor(255, 255, 0));
    run(0, cell.label.nameLength, name);
    run(cell.label.nameLength, int(text.size()) - cell.label.nameLength, dimmed);
    for (const auto& range : cell.label.highlights) run(range.location, range.length, match);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    painter.save();
    painter.setClipRect(rect);
    layout.draw(&painter, QPointF(rect.left(), rect.top() + (rect.height() - line.height()) / 2));
    painter.restore();
}

}  // namespace

QRect HistoryItemView::starRect(const QRect& row) { return QRect(row.right() - 12 - 16, row.top(), 16, row.height()); }

QSize HistoryItemView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The list's own width: the option's rectangle is not the row's while the list lays out.
    if (auto* view = qobject_cast<const QAbstractItemView*>(parent())) return QSize(view->viewport()->width(), rowHeight);
    return QSize(option.rect.width(), rowHeight);
}

void HistoryItemView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const HistoryItemCell* cell = cellAt ? cellAt(index.row()) : nullptr;
    if (!cell) return;
    const QRect r = option.rect;
    const bool emphasized = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (emphasized) {
        QPainterPath selection;
        selection.addRoundedRect(QRectF(r).adjusted(6, 1, -6, -1), 5, 5);
        // Opaque: the accent let through at 0.8 over the panel leaves the row's light text under 4.5:1.
        painter->fillPath(selection, palette.color(QPalette::Highlight));
    }
    int x = r.left() + 12;
    if (cell->thumbWidth > 0 && !cell->thumbnail.isNull()) {
        QSize box(int(cell->thumbWidth) - 6, r.height() - 4);
        QImage scaled = cell->thumbnail.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter->drawImage(QPoint(x, r.top() + 2 + (box.height() - scaled.height()) / 2), scaled);
    }
    x += int(cell->thumbWidth);
    const QRect star = starRect(r);
    const QRect number(star.left() - 2 - 16, r.top(), 16, r.height());
    drawLabel(*painter, *cell, QRect(x, r.top(), number.left() - 4 - x, r.height()), option.font, palette, emphasized);
    if (cell->rowNumber) {
        QFont digits = option.font;
        digits.setPointSizeF(11 * 0.75 * 1.33);
        digits.setStyleHint(QFont::Monospace);
        painter->setFont(digits);
        painter->setPen(emphasized ? withAlpha(palette.color(QPalette::HighlightedText), 0.8)
                                   : withAlpha(palette.color(QPalette::Text), 0.6));
        painter->drawText(number, Qt::AlignCenter, QString::number(*cell->rowNumber));
    }
    if (cell->starVisible) {
        QFont glyph = option.font;
        glyph.setPointSizeF(12);
        painter->setFont(glyph);
        QColor color = tint(HistoryItemLabel::starTint(cell->isPinned, emphasized), palette);
        if (!cell->starEnabled) color = withAlpha(color, 0.35);
        painter->setPen(color);
        painter->drawText(star, Qt::AlignCenter, cell->isPinned ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    }
    painter->restore();
}

bool HistoryItemView::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const HistoryItemCell* cell = cellAt ? cellAt(index.row()) : nullptr;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (cell && cell->starVisible && cell->starEnabled && starRect(option.rect).contains(mouse->position().toPoint()) &&
            onStarClicked) {
            onStarClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace varnoli
