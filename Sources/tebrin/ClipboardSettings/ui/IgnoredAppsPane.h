#pragma once
#include <QString>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

namespace varnoli {

struct Config;
class SettingsCheckbox;
class SettingsWindowController;

// The privacy pane: the applications whose copies are not recorded (or, inverted, the only ones
// that are), between the pause and the screen-capture switches. Names and icons come from the
// desktop's application entries; an identifier without an entry shows as itself.
class IgnoredAppsPane {
public:
    explicit IgnoredAppsPane(SettingsWindowController& owner) : owner_(owner) {}

    QWidget* makeView();
    void apply(const Config& config);
    void reload();
    // Adds the identifiers not listed yet and saves; returns those it added.
    std::vector<std::string> add(const std::vector<std::string>& identifiers);
    void removeSelected();
    void setInverted(bool on);
    // The menu of the applications running now that are not listed yet, sorted by name; picking
    // one adds it. One disabled entry when none is left.
    QMenu* runningAppsMenu(QWidget* parent);
    const std::vector<std::string>& rows() const { return rows_; }
    QTableWidget* tableView() const { return table_; }

private:
    void commit();
    void handleAdd();
    void handleAddRunning(QPushButton& sender);
    void updateInvertCaption();

    SettingsWindowController& owner_;
    QTableWidget* table_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    SettingsCheckbox* invertCheckbox_ = nullptr;
    QLabel* invertCaption_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    std::vector<std::string> rows_;
};

}  // namespace varnoli
