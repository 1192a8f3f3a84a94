#pragma once
#include "tebrin/Popup/ui/HistoryItemView.h"

#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <memory>
#include <vector>

namespace varnoli {

class PopupController;

// The cells the list shows, one per listed row, each made when it is first asked for (drawn, read
// out, edited): a history of ten thousand rows opens with the cells of one screen.
class HistoryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(cells_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

    // Lists `count` rows whose cells `make` makes; none and nothing to make empties the list and
    // lets go of every cell.
    void reset(size_t count, std::function<HistoryItemCell(int row)> make);
    const HistoryItemCell* cell(int row) const;
    HistoryItemCell* mutableCell(int row);
    // Each cell made so far; those not made yet are made as things then stand.
    void forEachMade(const std::function<void(int row, HistoryItemCell& cell)>& visit);
    // Redraws the row after its cell changed.
    void changed(int row);
    size_t madeCells() const;

private:
    std::function<HistoryItemCell(int row)> make_;
    mutable std::vector<std::unique_ptr<HistoryItemCell>> cells_;
};

// The popup's list: the mouse position of each click is remembered so a drag is not taken for a
// paste, right and Ctrl clicks ask for the row's context menu, a few keys act on the row or the
// preview, and typing goes on to the search field.
class HistoryListView : public QListView {
public:
    explicit HistoryListView(QWidget* parent = nullptr);
    // Lets go of the room the last layout took once the rows are gone (called on a closed popup).
    void releaseLayout();
    PopupController* owner = nullptr;
    QPoint mouseDownScreenPoint;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace varnoli
