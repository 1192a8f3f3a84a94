#pragma once
#include "tebrin/Desktop/StatusMenuModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace varnoli {

// The troubleshooting rows of the status menu (reload the configuration, open its folder, open the
// log), shown only while Alt (or Shift) is held: the owner shows or hides them each time the menu
// opens.
class MaintenanceMenuItems {
public:
    std::function<void()> onReloadConfig, onOpenConfigFolder, onOpenLog;

    // Inserts the three rows at the index, hidden unless Alt is held; returns how many it inserted.
    int buildMenuItems(std::vector<StatusMenuRow>& rows, size_t at, bool optionHeld);
    // Whether the held modifiers (ModifierState's bits) show the Alt-only rows: Alt, or Shift, since
    // Alt+click belongs to many window managers and Alt pressed in an open menu closes it.
    static bool shownWith(uint32_t heldModifiers);
    // The rows of the last build, as built.
    const std::vector<StatusMenuRow>& menuItems() const { return menuItems_; }

    // The file the open-log row opens: the application log's.
    static std::filesystem::path logFile();

    void reloadConfig();
    void openConfigFolder();
    void openLog();

private:
    std::vector<StatusMenuRow> menuItems_;
};

}  // namespace varnoli
