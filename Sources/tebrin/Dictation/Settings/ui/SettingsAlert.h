#pragma once
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace varnoli {

// A warning of the settings window as text: its message, its detail and its buttons, the first
// being the default one.
struct SettingsAlert {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    friend bool operator==(const SettingsAlert&, const SettingsAlert&) = default;
};

// Shows the alert and later gives the index of the chosen button (-1 when none was chosen). The
// settings panes take one of these, so that tests answer in place of the user.
using SettingsAlertPresenter = std::function<void(const SettingsAlert&, QWidget* window, std::function<void(int)>)>;

// As a sheet of the window; with no window, application-modal in front of everything.
void presentSettingsAlert(const SettingsAlert& alert, QWidget* window, std::function<void(int)> answer);

}  // namespace varnoli
