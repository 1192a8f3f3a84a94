#include "tebrin/Shell/MaintenanceMenuItems.h"

#include "Platform/ModifierState.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>

namespace varnoli {

bool MaintenanceMenuItems::shownWith(uint32_t heldModifiers) {
    return heldModifiers & (ModifierState::option | ModifierState::shift);
}

int MaintenanceMenuItems::buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at, bool optionHeld) {
    struct Spec {
        const char* id;
        const char* titleKey;
        void (MaintenanceMenuItems::*action)();
    };
    const Spec specs[] = {
        {"reloadConfig", "dictation.menu.reloadConfig", &MaintenanceMenuItems::reloadConfig},
        {"openConfigFolder", "dictation.menu.openConfigFolder", &MaintenanceMenuItems::openConfigFolder},
        {"openLog", "dictation.menu.openLog", &MaintenanceMenuItems::openLog},
    };
    menuItems_.clear();
    for (const auto& spec : specs) {
        StatusMenuRow row;
        row.id = spec.id;
        row.title = L10n::localizedFormat(spec.titleKey).text;
        row.visible = optionHeld;
        row.action = [this, action = spec.action] { (this->*action)(); };
        menuItems_.push_back(row);
    }
    at = std::min(at, rows.size());
    rows.insert(rows.begin() + std::ptrdiff_t(at), menuItems_.begin(), menuItems_.end());
    return int(menuItems_.size());
}

std::filesystem::path MaintenanceMenuItems::logFile() { return appLog().fileURL(); }

void MaintenanceMenuItems::reloadConfig() {
    if (onReloadConfig) onReloadConfig();
}
void MaintenanceMenuItems::openConfigFolder() {
    if (onOpenConfigFolder) onOpenConfigFolder();
}
void MaintenanceMenuItems::openLog() {
    if (onOpenLog) onOpenLog();
}

}  // namespace varnoli
