#pragma once
#include "tebrin/Popup/HistoryItemLabel.h"

#include <QImage>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace varnoli {

// What one row of the popup's list shows, filled by the popup for each listed row.
struct HistoryItemCell {
    std::optional<std::string> namePart;  // a favourite's name or another machine's label
    std::string contentPart;              // the one-line content label
    HistoryItemLabel::Label label;        // the runs and highlights built from the two parts
    QImage thumbnail;                     // image rows only
    double thumbWidth = 0;
    bool isPinned = false;
    std::optional<int> rowNumber;         // 1 to 9 while row numbers are shown
    bool starVisible = false;
    bool starEnabled = true;
    QString starTip;
    QString tooltip;                      // the hidden-match hint, else empty
};

// Draws a row cell: the thumbnail, the label with its search matches, the row number and the star;
// a click on a visible star goes to onStarClicked. The selected row is drawn emphasised always.
class HistoryItemView : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    std::function<const HistoryItemCell*(int row)> cellAt;
    std::function<void(int row)> onStarClicked;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the star sits in a row's rectangle.
    static QRect starRect(const QRect& row);
};

}  // namespace varnoli
