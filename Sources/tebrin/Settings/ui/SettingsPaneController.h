#pragma once
#include "tebrin/Settings/SettingsResetPlan.h"

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace varnoli {

struct Config;

// What the settings window asks of every pane object it creates once and keeps: its view, its
// values from a settings record, committing what is being typed, being hidden and shown, and its
// restore-defaults step. A pane that keeps the defaults ends its editing whenever it is hidden and
// has nothing to restore.
class SettingsPaneController {
public:
    virtual ~SettingsPaneController() = default;
    virtual QWidget* view() = 0;
    virtual void loadValues(const Config& config) = 0;
    virtual void endEditing() = 0;
    virtual void paneDidHide() { endEditing(); }
    virtual void paneDidShow() {}
    virtual std::optional<SettingsResetPlan> resetPlan() { return std::nullopt; }
};

// The settings record a pane is loaded from: freshly reloaded, with the real launch-at-login state.
Config settingsForPanes();

// How a pane's control saves: the settings are reloaded, changed and saved, then onChange or, when
// the save was refused, onSaveFailed is told (either may be unset). True when saved.
bool savePaneSettings(const std::function<void(Config&)>& change, const std::function<void()>& onChange,
                      const std::function<void()>& onSaveFailed);

// Restores one pane's defaults after the user confirms its plan in a sheet on `window`. `paneNow`
// answers, when the sheet ends, the pane still registered for the tab (none once the window or
// the pane is gone: the step then stops after the plan's own action); that pane reloads its values
// and `afterReload` runs (the window tells the delegate, resizes and refreshes its button).
// Returns the sheet, or none when there is no window, no pane or no plan.
QMessageBox* resetPane(QWidget* window, SettingsPaneController* pane, std::function<SettingsPaneController*()> paneNow,
                       std::function<void()> afterReload);

}  // namespace varnoli
