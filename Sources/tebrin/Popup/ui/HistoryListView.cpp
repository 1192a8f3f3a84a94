#include "tebrin/Popup/ui/HistoryListView.h"

#include "tebrin/Popup/ui/PopupController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace varnoli {

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    const HistoryItemCell* c = cell(index.row());
    if (!c) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromStdString(c->label.text);
    if (role == Qt::ToolTipRole && !c->tooltip.isEmpty()) return c->tooltip;
    return {};
}

void HistoryListModel::reset(size_t count, std::function<HistoryItemCell(int row)> make) {
    beginResetModel();
    make_ = std::move(make);
    cells_.clear();
    cells_.shrink_to_fit();
    cells_.resize(count);
    endResetModel();
}

const HistoryItemCell* HistoryListModel::cell(int row) const {
    if (row < 0 || row >= int(cells_.size())) return nullptr;
    std::unique_ptr<HistoryItemCell>& made = cells_[size_t(row)];
    if (!made) made = std::make_unique<HistoryItemCell>(make_(row));
    return made.get();
}

HistoryItemCell* HistoryListModel::mutableCell(int row) { return const_cast<HistoryItemCell*>(cell(row)); }

void HistoryListModel::forEachMade(const std::function<void(int row, HistoryItemCell& cell)>& visit) {
    for (size_t row = 0; row < cells_.size(); ++row)
        if (cells_[row]) visit(int(row), *cells_[row]);
}

size_t HistoryListModel::madeCells() const {
    return size_t(std::count_if(cells_.begin(), cells_.end(), [](const auto& cell) { return cell != nullptr; }));
}

void HistoryListModel::changed(int row) {
    QModelIndex at = index(row);
    emit dataChanged(at, at);
}

HistoryListView::HistoryListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    // Rows as wide as the list: laid out again whenever the panel's width changes, so that the
    // star and the row number at a row's end stay in view.
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("QListView { background: transparent; }");
}

namespace {

bool printable(const QString& text) {
    if (text.isEmpty()) return false;
    char16_t c = text.at(0).unicode();
    return c > 0x20 && c != 0x7F && !(c >= 0xF700 && c <= 0xF8FF);
}

}  // namespace

// The view keeps the positions of the rows it last laid out (room for every row, 128 KB at ten
// thousand) when its rows are gone; only a new layout of another view mode lets go of them. Back
// in list mode, every setting it changes has its list-mode value again.
void HistoryListView::releaseLayout() {
    setViewMode(QListView::IconMode);
    setViewMode(QListView::ListMode);
}

void HistoryListView::keyPressEvent(QKeyEvent* event) {
    if (!owner) return QListView::keyPressEvent(event);
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                             Qt::AltModifier | Qt::MetaModifier);
    const bool plain = held == Qt::NoModifier;
    const int key = event->key();
    if (key == Qt::Key_Space && plain) {
        if (!event->isAutoRepeat()) owner->togglePreview();
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return;  // deleting is the monitor's shortcut
    if ((key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown) && plain &&
        owner->previewShown()) {
        owner->scrollPreview(key);
        return;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && plain) {
        if (!event->isAutoRepeat()) owner->editSelectedRow(key == Qt::Key_Left);
        return;
    }
    if (key == Qt::Key_Up && plain) {
        QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList{};
        bool onFirst = selected.isEmpty() || currentIndex().row() <= 0;
        if (onFirst) {
            if (!event->isAutoRepeat()) owner->putQueryCaretAtEnd();
            return;
        }
    }
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && printable(event->text())) {
        if (owner->previewShown() || owner->isEditing()) return;
        owner->putQueryCaretAtEnd();
        QKeyEvent again(event->type(), key, event->modifiers(), event->text(), event->isAutoRepeat(), event->count());
        QApplication::sendEvent(owner->searchField(), &again);
        return;
    }
    QListView::keyPressEvent(event);
}

void HistoryListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::MetaModifier)) {
        // The Control click of the other desktop: the context menu, no selection.
        if (owner) owner->showRowContextMenu(indexAt(event->position().toPoint()).row(), event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (owner) owner->showRowContextMenu(indexAt(event->position().toPoint()).row(), event->globalPosition().toPoint());
        return;
    }
    mouseDownScreenPoint = event->globalPosition().toPoint();
    QListView::mousePressEvent(event);
}

void HistoryListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (!owner || event->button() != Qt::LeftButton) return;
    QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid()) return;  // the empty space below the last row
    if (HistoryItemView::starRect(visualRect(at)).contains(event->position().toPoint())) return;  // the star's own click
    const QPoint moved = event->globalPosition().toPoint() - mouseDownScreenPoint;
    const bool extending = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    owner->handleTableClick(at.row(), false, extending, std::hypot(double(moved.x()), double(moved.y())));
}

void HistoryListView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void HistoryListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    if (owner && model() && model()->rowCount() > 0 && selectionModel() && !selectionModel()->hasSelection()) {
        setCurrentIndex(model()->index(0, 0));
        scrollTo(currentIndex());
    }
}

}  // namespace varnoli
