#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// One row of the status menu as the tray menu shows it. Rows of the controller are known by `id`;
// rows that other subsystems insert carry the ids they choose.
struct StatusMenuRow {
    enum class Kind { action, separator, submenu, label };
    std::string id;
    Kind kind = Kind::action;
    std::string title;
    std::string toolTip;
    std::string shortcut;  // shown beside the title as people read keys ("Ctrl+Shift+V"); empty for none
    std::string symbol;    // a named system symbol ("speaker.slash") shown before the title; empty for none
    bool visible = true;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool optionOnly = false;      // shown only while Alt (the Option key) is held when the menu opens
    bool blockSeparator = false;  // a separator of the controller itself, collapsed by collapseSeparators()
    std::function<void()> action;
    std::vector<StatusMenuRow> submenu;

    bool isSeparator() const { return kind == Kind::separator; }
};

// The status menu without a tray: its rows in order, the four insertion points and the rules that
// show or hide rows. The tray's QMenu is rebuilt from it, and tests read it directly.
struct StatusMenuModel {
    // Where other subsystems insert their row groups. Rows go in just before the slot's end row,
    // so a later group in the same slot lands after the earlier ones.
    enum class Slot { main, sticky, situational, maintenance };

    std::vector<StatusMenuRow> rows;

    StatusMenuRow* row(const std::string& id);
    const StatusMenuRow* row(const std::string& id) const;
    std::optional<size_t> indexOf(const std::string& id) const;
    // The id of the row that ends the slot.
    static const char* slotEndId(Slot slot);
    // Inserts the group before the slot's end row; returns the index of its first row, none when the
    // slot has no end row.
    std::optional<size_t> insert(Slot slot, std::vector<StatusMenuRow> group);
    // The same through a row builder that inserts its rows into `rows` at the index it is given.
    using Builder = std::function<void(std::vector<StatusMenuRow>& rows, size_t at)>;
    std::optional<size_t> insert(Slot slot, const Builder& build);
    // Shows or hides every option-only row.
    void setOptionHeld(bool held);
    // Hides the controller's separators that would separate nothing, so that one shows only
    // between two blocks that both have visible rows. Separators of row builders stay as they are.
    void collapseSeparators();
};

}  // namespace varnoli
