/*
 * Carries the values of a settings pane between its controls and the saved Config record. Loading
 * and saving both begin with Config::reload, so no record is kept here between calls. A reset runs
 * in two stages: resetPane opens the sheet and returns at once, and the sheet's answer later
 * applies the plan and reloads whichever pane is then registered.
 */
#include "tebrin/Settings/ui/SettingsPaneController.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QMessageBox>
#include <QWidget>

namespace varnoli {

Config settingsForPanes() {
    Config config = Config::reload();
    config.launchAtLogin = LoginItem::isEnabled();
    return config;
}

bool savePaneSettings(const std::function<void(Config&)>& change, const std::function<void()>& onChange,
                      const std::function<void()>& onSaveFailed) {
    Config config = Config::reload();
    // Applied to a fresh record, so a control's change leaves the other settings as last saved.
    // The function must be set: it is called unchecked.
    change(config);
    if (config.save()) {
        if (onChange) onChange();
        return true;
    }
    if (onSaveFailed) onSaveFailed();
    return false;
}

QMessageBox* resetPane(QWidget* window, SettingsPaneController* pane, std::function<SettingsPaneController*()> paneNow,
                       std::function<void()> afterReload) {
    if (!window || !pane) return nullptr;
    std::optional<SettingsResetPlan> plan = pane->resetPlan();
    if (!plan) return nullptr;
    // This comes before the sheet opens, so that a typed value is committed ahead of the reset and
    // not on top of the restored defaults.
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();  // ends any field editing
    std::optional<std::pair<QString, bool>> checkbox;
    if (plan->checkbox) checkbox = std::pair{QString::fromStdString(plan->checkbox->title), plan->checkbox->isOn};
    auto apply = plan->apply;
    return SettingsUI::confirmationSheet(
        *window, QString::fromStdString(plan->message), QString::fromStdString(plan->informativeText),
        QString::fromStdString(plan->confirmTitle), QString::fromStdString(L10n::localized("dictation.common.cancel")),
        checkbox, [apply, paneNow = std::move(paneNow), afterReload = std::move(afterReload)](bool confirmed, bool on) {
            if (!confirmed) return;
            if (apply) apply(on);
            SettingsPaneController* current = paneNow ? paneNow() : nullptr;
            if (!current) return;
            current->loadValues(settingsForPanes());
            if (afterReload) afterReload();
        });
}

}  // namespace varnoli
