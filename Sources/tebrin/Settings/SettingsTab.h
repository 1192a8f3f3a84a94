#pragma once
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoli {

// The panes of the settings window, in the order of its tabs.
enum class SettingsTab {
    basic,
    general,
    shortcuts,
    appearance,
    history,
    privacy,
    pins,
    ai,
    remotePaste,
    dictation,
    dictionary,
    formatting,
    translation,
    stickyNotes,
    varnoliServer,
};

inline constexpr std::array<SettingsTab, 15> allSettingsTabs = {
    SettingsTab::basic,      SettingsTab::general,     SettingsTab::shortcuts,  SettingsTab::appearance,
    SettingsTab::history,    SettingsTab::privacy,     SettingsTab::pins,       SettingsTab::ai,
    SettingsTab::remotePaste, SettingsTab::dictation,  SettingsTab::dictionary, SettingsTab::formatting,
    SettingsTab::translation, SettingsTab::stickyNotes, SettingsTab::varnoliServer,
};

// What the window puts behind a tab: a form it builds, a clipboard view of its own, or a pane object
// it drives through the pane contract.
enum class SettingsTabKind { form, view, pane };

std::string_view paneIdentifier(SettingsTab tab);  // stable, also the sidebar row's identifier
std::string_view paneSymbol(SettingsTab tab);      // the symbol's name in the bundled symbol set
std::string_view paneTitleKey(SettingsTab tab);
std::string paneTitle(SettingsTab tab);            // localised
SettingsTabKind paneKind(SettingsTab tab);
bool showsSetupAssistantButton(SettingsTab tab);

// The sidebar's groups, in sidebar order.
enum class SettingsSidebarGroup { basic, shared, dictation, clipboard };

std::string_view titleKey(SettingsSidebarGroup group);
std::string title(SettingsSidebarGroup group);
SettingsSidebarGroup sidebarGroup(SettingsTab tab);

// One sidebar row: a group heading, or a pane that can be selected.
struct SettingsSidebarRow {
    std::variant<SettingsSidebarGroup, SettingsTab> value;

    static SettingsSidebarRow group(SettingsSidebarGroup group) { return {group}; }
    static SettingsSidebarRow pane(SettingsTab tab) { return {tab}; }
    bool isGroup() const { return std::holds_alternative<SettingsSidebarGroup>(value); }
    bool operator==(const SettingsSidebarRow&) const = default;
};

// The rows for the offered panes: groups in sidebar order whatever the list's order, panes in the
// list's order inside their group, no heading for the basic group or for a group with no pane.
std::vector<SettingsSidebarRow> settingsSidebarRows(const std::vector<SettingsTab>& tabs);

}  // namespace varnoli
