#pragma once
#include <functional>
#include <optional>
#include <string>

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

// The page a pane is embedded in; its reset text and action stand in for the pane's own.
struct SettingsPaneHost {
    struct Reset {
        std::string informativeText;
        std::function<void()> apply;
    };
    Reset reset;
};

// The settings windows' checkbox: setting its state also sets the control that mirrors it.
struct SettingsCheckbox {
    bool isOn = false;
    std::function<void(bool on)> mirror;

    void setOn(bool on) {
        isOn = on;
        if (mirror) mirror(on);
    }
};

}  // namespace varnoli
