#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace varnoli {

// A pane's restore-defaults confirmation: the settings window shows it as a sheet and, when the
// user confirms, calls apply with the checkbox state; cancelling runs nothing.
struct SettingsResetPlan {
    struct Checkbox {
        std::string title;
        bool isOn = false;
    };
    std::string message;
    std::string informativeText;
    std::string confirmTitle;
    std::optional<Checkbox> checkbox;
    std::function<void(bool checkboxOn)> apply;
};

// What the settings window lends a pane that shows the window's own rows beside its own: the rows,
// the shared label column, the form column, and its share of the pane's reset (its reset text and
// action stand in for the pane's own).
struct SettingsPaneHost {
    struct Reset {
        std::string informativeText;
        std::function<void()> apply;
    };
    Reset reset;
    std::vector<QWidget*> leading = {};    // placed ahead of the pane's own rows
    std::vector<QWidget*> fullWidth = {};  // span the pane's column
    double labelWidth = 0;
    double contentWidth = 470;        // never below 470
};

// The state of a pane's checkbox as a reset plan sees it: setting it also sets the control that
// shows it.
struct PaneCheckboxState {
    bool isOn = false;
    std::function<void(bool on)> mirror;

    void setOn(bool on) {
        isOn = on;
        if (mirror) mirror(on);
    }
};

}  // namespace varnoli
