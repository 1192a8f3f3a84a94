#pragma once
#include <QTableWidget>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace varnoli {

// The pins table: rows dragged inside it are dropped between other rows to reorder the pins. A
// drag carries its row numbers under our own type, so nothing from elsewhere is taken as rows.
class PinTableView final : public QTableWidget {
public:
    static constexpr const char* pinRowType = "application/x-jp.varnoli.app.pin-row";

    PinTableView();

    // Whether rows may be dropped now (no filter is typed); unset: never.
    std::function<bool()> canReorder;
    // Moves the dragged rows to the gap above `row` (the row count: the end); false when nothing moved.
    std::function<bool(const std::vector<int>& rows, int row)> onDropRows;

    // The drag's data for these rows, and the drop of such data above a row: what a drag and drop
    // inside this table does.
    QMimeData* dragData(const std::vector<int>& rows) const;
    bool acceptDrop(const QMimeData& data, int row);

protected:
    QStringList mimeTypes() const override { return {pinRowType}; }
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takesDrop(const QDropEvent& event) const;
    std::optional<int> dropRow(const QDropEvent& event) const;
};

}  // namespace varnoli
