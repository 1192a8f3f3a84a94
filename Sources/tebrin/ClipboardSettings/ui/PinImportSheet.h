#pragma once
#include "TebrinAPI/Pins/PinImportPlanner.h"
#include "tebrin/History/PinImportRequest.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;

namespace varnoli {

// The sheet of a pins import from the settings window: what the file holds, a checkbox for each
// new pin (all on), whether names from the file replace the names of pins already here, a note
// while pin sync is on, and Cancel or Add. It changes nothing itself: Add hands the plan and the
// choices to onFinish as a request, Cancel (or closing it) hands over none; onFinish runs once.
class PinImportSheet final : public QDialog {
public:
    PinImportSheet(PinImportPlanner::Plan plan, bool syncing, QWidget* parent);

    std::function<void(std::optional<PinImportRequest>)> onFinish;

    int chosenCount() const;
    void updateAddTitle();
    void handleAdd();
    void handleCancel();
    void reject() override;  // Escape and the window's close: Cancel

    // The parts a user works, for the tests.
    const std::vector<std::pair<int, QCheckBox*>>& checkboxes() const { return checkboxes_; }
    QComboBox* namePopUp() const { return namePopUp_; }
    QPushButton* addButton() const { return addButton_; }
    QScrollArea* list() const { return list_; }

private:
    void finish(std::optional<PinImportRequest> request);

    PinImportPlanner::Plan plan_;
    std::vector<std::pair<int, QCheckBox*>> checkboxes_;  // (item position in the plan, its box)
    QComboBox* namePopUp_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QScrollArea* list_ = nullptr;
    bool finished_ = false;
};

}  // namespace varnoli
