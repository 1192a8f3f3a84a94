#pragma once
#include "tebrin/Popup/ui/HistoryItemView.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

namespace varnoli {

class PopupController;

// The cells the list shows, one per listed row.
class HistoryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(cells_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

    void reset(std::vector<HistoryItemCell> cells);
    const HistoryItemCell* cell(int row) const;
    HistoryItemCell* mutableCell(int row);
    // Redraws the row after its cell changed.
    void changed(int row);

private:
    std::vector<HistoryItemCell> cells_;
};

// The popup's list: the mouse position of each click is remembered so a drag is not taken for a
// paste, right and Ctrl clicks ask for the row's context menu, a few keys act on the row or the
// preview, and typing goes on to the search field.
class HistoryListView : public QListView {
public:
    explicit HistoryListView(QWidget* parent = nullptr);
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
