/*
 * Lets rows be dragged to another gap of the same table without the table moving any item itself.
 * startDrag packs the selected row numbers with dragData, the drag events filter through takesDrop
 * and dropRow, and dropEvent hands the data to acceptDrop. That unpacks the numbers and leaves the
 * actual move to onDropRows.
 */
#include "tebrin/ClipboardSettings/ui/PinTableView.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

#include <set>

namespace varnoli {

PinTableView::PinTableView() : QTableWidget(0, 3) {
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
}

QMimeData* PinTableView::dragData(const std::vector<int>& rows) const {
    QStringList numbers;
    for (int row : rows) numbers << QString::number(row);
    auto* data = new QMimeData();
    data->setData(pinRowType, numbers.join('\n').toUtf8());
    return data;
}

bool PinTableView::acceptDrop(const QMimeData& data, int row) {
    if (!canReorder || !canReorder() || !onDropRows || !data.hasFormat(pinRowType)) return false;
    // The set sorts the numbers and drops repeats: in a table of 6 rows, "5\n2\n2\n9" becomes 2
    // and 5.
    std::set<int> rows;
    for (const QByteArray& line : data.data(pinRowType).split('\n')) {
        bool ok = false;
        const int number = line.trimmed().toInt(&ok);
        if (ok && number >= 0 && number < rowCount()) rows.insert(number);  // anything else is skipped
    }
    // A target equal to rowCount() is valid and means the gap after the last row.
    if (rows.empty() || row < 0 || row > rowCount()) return false;
    return onDropRows({rows.begin(), rows.end()}, row);
}

// Our own drag: the table's would remove the dragged items from the source after a move.
void PinTableView::startDrag(Qt::DropActions) {
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.insert(index.row());
    if (rows.empty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData({rows.begin(), rows.end()}));
    drag->exec(Qt::MoveAction);
}

// The source check also turns away a drag of the same type that began in another table.
bool PinTableView::takesDrop(const QDropEvent& event) const {
    return event.source() == this && event.mimeData() && event.mimeData()->hasFormat(pinRowType) && canReorder &&
           canReorder();
}

// Only the gaps between rows take a drop: above a row, below the last one, or past the end.
std::optional<int> PinTableView::dropRow(const QDropEvent& event) const {
    const QModelIndex index = indexAt(event.position().toPoint());
    switch (dropIndicatorPosition()) {
    case AboveItem: return index.row();
    // Below row 2 and above row 3 are the same gap, and both give 3. A position on an item gives
    // no gap.
    case BelowItem: return index.row() + 1;
    case OnViewport: return rowCount();
    default: return std::nullopt;
    }
}

void PinTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (!takesDrop(*event)) return event->ignore();
    QTableWidget::dragEnterEvent(event);
}

void PinTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (!takesDrop(*event)) return event->ignore();
    // Has to run before dropRow, which reads the indicator position set here.
    QTableWidget::dragMoveEvent(event);  // places the indicator; a drop on the dragged rows is refused
    if (event->isAccepted() && !dropRow(*event)) event->ignore();
}

void PinTableView::dropEvent(QDropEvent* event) {
    // The base class's dropEvent is not called, as it would insert the dropped data into the table
    // on its own.
    const std::optional<int> row = takesDrop(*event) ? dropRow(*event) : std::nullopt;
    if (!row || !acceptDrop(*event->mimeData(), *row)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

}  // namespace varnoli
