#pragma once
#include "tebrin/Settings/SettingsTab.h"

#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;

namespace varnoli {

// The advanced mode's list of panes under their group headings. A click on a pane tells onSelect;
// highlight() marks the pane the window shows without telling anyone.
class SettingsSidebar : public QWidget {
public:
    explicit SettingsSidebar(QWidget* parent = nullptr);

    std::function<void(SettingsTab)> onSelect;
    QListWidget* tableView;
    const std::vector<SettingsSidebarRow>& rows() const { return rows_; }
    void setRows(std::vector<SettingsSidebarRow> rows);  // and reloads the list
    void highlight(SettingsTab tab);
    // The pane row's label is bold exactly while it is selected.
    bool isRowBold(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void selectionChanged();
    std::vector<SettingsSidebarRow> rows_;
    bool isProgrammaticSelection_ = false;
};

}  // namespace varnoli
