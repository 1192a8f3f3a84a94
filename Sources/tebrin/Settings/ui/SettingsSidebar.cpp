/*
 * Shows the settings panes as a list under headings and turns a user's selection into onSelect.
 * Each entry of rows_ has one list item at the same index, and selection handling relies on that
 * match. Selection changes made by setRows and highlight run under isProgrammaticSelection_, so
 * they repaint the list without reporting a tab. Drawing belongs to the delegate, which takes its
 * colours from the list's palette at each paint.
 */
#include "tebrin/Settings/ui/SettingsSidebar.h"

#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"

#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace varnoli {
namespace {

// Set to true on headings only; a pane row has no value for this role, which reads as false.
constexpr int kGroupRole = Qt::UserRole + 1;

// Draws the quiet grey selection and keeps the label's own colour; only its weight changes.
class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The delegate must be created with a widget as its parent: that widget supplies the
        // palette.
        auto* view = static_cast<QWidget*>(parent());
        bool group = index.data(kGroupRole).toBool();
        bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected && !group) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option.rect).adjusted(8, 1, -8, -1), 6, 6);
            painter->fillPath(shape, SettingsPalette::selectedBackground(*view));
        }
        QFont font = option.font;
        QRect textRect = option.rect.adjusted(16, 0, -8, 0);
        if (group) {
            font.setPointSizeF(font.pointSizeF() - 2);
            font.setWeight(QFont::DemiBold);
            painter->setPen(SettingsPalette::secondaryLabel(*view));
            // These 18 points match the extra height in sizeHint: with a 16-point line the row is
            // 34 high, and 34 - 12 - 6 leaves 16 for the text.
            textRect.adjust(0, 12, 0, -6);
        } else {
            font.setBold(selected);
            painter->setPen(SettingsPalette::label(*view));
            QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
            icon.paint(painter, QRect(textRect.left(), option.rect.center().y() - 10, 20, 20));
            // The picture takes 20 points from the row's inset of 16, and the text begins at 16 +
            // 28 = 44, which leaves a gap of 8.
            textRect.setLeft(textRect.left() + 28);
        }
        painter->setFont(font);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, index.data().toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {190, index.data(kGroupRole).toBool() ? option.fontMetrics.height() + 18 : 32};
    }
};

}  // namespace

SettingsSidebar::SettingsSidebar(QWidget* parent) : QWidget(parent) {
    setFixedWidth(190);
    tableView = new QListWidget(this);
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView->setItemDelegate(new SidebarDelegate(tableView));
    tableView->setAttribute(Qt::WA_TranslucentBackground);
    tableView->viewport()->setAutoFillBackground(false);
    tableView->setStyleSheet("QListWidget { background: transparent; }");
    connect(tableView, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
}

void SettingsSidebar::setRows(std::vector<SettingsSidebarRow> rows) {
    rows_ = std::move(rows);
    // Clearing the list can drop a selection and emit itemSelectionChanged while rows_ already
    // holds the new rows, so the flag is raised first.
    isProgrammaticSelection_ = true;
    tableView->clear();
    for (const SettingsSidebarRow& row : rows_) {
        auto* item = new QListWidgetItem;
        if (row.isGroup()) {
            item->setText(QString::fromStdString(title(std::get<SettingsSidebarGroup>(row.value))));
            item->setData(kGroupRole, true);
            item->setFlags(Qt::ItemIsEnabled);  // a heading is never selected
        } else {
            SettingsTab tab = std::get<SettingsTab>(row.value);
            item->setText(QString::fromStdString(paneTitle(tab)));
            item->setIcon(SettingsSymbols::icon(QString::fromUtf8(paneSymbol(tab).data(), int(paneSymbol(tab).size())), 16,
                                                [this] { return SettingsPalette::accent(*this); }));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        tableView->addItem(item);
    }
    isProgrammaticSelection_ = false;
}

void SettingsSidebar::highlight(SettingsTab tab) {
    auto found = std::find(rows_.begin(), rows_.end(), SettingsSidebarRow::pane(tab));
    // A tab without a row leaves the present selection as it is.
    if (found == rows_.end()) return;
    int index = int(found - rows_.begin());
    if (tableView->currentRow() == index && tableView->item(index)->isSelected()) return;
    isProgrammaticSelection_ = true;
    // The selection signal arrives inside this call, so the flag must still be up here.
    tableView->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    tableView->scrollToItem(tableView->item(index));
    isProgrammaticSelection_ = false;
}

void SettingsSidebar::selectionChanged() {
    // Runs before the early return, so rows are redrawn with their new weight after highlight too.
    tableView->viewport()->update();
    if (isProgrammaticSelection_) return;
    int index = tableView->currentRow();
    auto selected = tableView->selectedItems();
    if (selected.isEmpty()) return;
    index = tableView->row(selected.front());
    if (index < 0 || size_t(index) >= rows_.size() || rows_[size_t(index)].isGroup()) return;
    if (onSelect) onSelect(std::get<SettingsTab>(rows_[size_t(index)].value));
}

bool SettingsSidebar::isRowBold(int row) const {
    QListWidgetItem* item = tableView->item(row);
    // An index outside the list gives a null item, which also keeps rows_ from being read out of
    // range.
    return item && !rows_[size_t(row)].isGroup() && item->isSelected();
}

void SettingsSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps 52 points free above the list and 8 below: a height of 300 leaves 240, and below 60
    // the list gets 0.
    tableView->setGeometry(0, 52, width(), std::max(0, height() - 52 - 8));
}

void SettingsSidebar::paintEvent(QPaintEvent*) {
    // The sidebar material: a slightly darker sheet of the window background.
    QPainter painter(this);
    QColor base = palette().color(QPalette::Window);
    painter.fillRect(rect(), SettingsPalette::isDark(*this) ? base.lighter(115) : base.darker(104));
}

}  // namespace varnoli
