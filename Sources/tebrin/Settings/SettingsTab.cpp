/*
 * Describes the settings tabs in one static table and builds the sidebar from it. The pane
 * accessors each look up the tab's row through info and return a single field, so a tab's
 * properties are changed in one place. Group titles come from a switch instead, and
 * settingsSidebarRows joins both sides by asking sidebarGroup where each offered tab belongs.
 * Titles are stored as keys and localised when asked for.
 */
#include "tebrin/Settings/SettingsTab.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {
namespace {

struct TabInfo {
    // These views point at string literals, which last for the whole run, so accessors can hand
    // them out without copying.
    std::string_view identifier, symbol, titleKey;
    SettingsTabKind kind;
    bool setupButton;
    SettingsSidebarGroup group;
};

const TabInfo& info(SettingsTab tab) {
    using K = SettingsTabKind;
    using G = SettingsSidebarGroup;
    // Rows are found by position, so they must follow the order of SettingsTab exactly: privacy
    // has the value 5 and gets the sixth row, settingsPaneIgnore. A new tab needs its row at the
    // same place, or later tabs would show another pane's data.
    static const TabInfo table[] = {
        {"settingsPaneBasic", "slider.horizontal.3", "settings.pane.basic", K::pane, true, G::basic},
        {"settingsPaneGeneral", "gearshape", "settings.pane.general", K::pane, true, G::shared},
        {"settingsPaneHotkeys", "keyboard", "settings.pane.shortcuts", K::pane, true, G::shared},
        {"settingsPaneAppearance", "paintpalette", "settings.pane.appearance", K::pane, false, G::shared},
        {"settingsPaneHistory", "clock.arrow.circlepath", "settings.pane.storage", K::form, false, G::clipboard},
        {"settingsPaneIgnore", "hand.raised", "settings.pane.ignore", K::view, false, G::clipboard},
        {"settingsPanePins", "star", "common.pins", K::view, false, G::clipboard},
        {"settingsPaneAI", "sparkles", "settings.pane.ai", K::form, false, G::clipboard},
        {"settingsPaneRemotePaste", "arrow.right.doc.on.clipboard", "settings.pane.remotePaste", K::form, false,
         G::clipboard},
        {"settingsPaneDictation", "waveform", "dictation.settings.tab.dictation", K::pane, true, G::dictation},
        {"settingsPaneDictionary", "character.book.closed", "dictation.settings.tab.dictionary", K::pane, true,
         G::dictation},
        {"settingsPaneFormatting", "text.alignleft", "dictation.settings.tab.formatting", K::pane, true, G::dictation},
        {"settingsPaneTranslation", "translate", "dictation.settings.tab.translation", K::pane, true, G::dictation},
        {"settingsPaneStickyNotes", "note.text", "dictation.common.stickyNotes", K::pane, false, G::dictation},
        {"settingsPaneVarnoliServer", "person.badge.key", "dictation.settings.tab.varnoliServer", K::pane, false,
         G::dictation},
    };
    return table[static_cast<size_t>(tab)];
}

}  // namespace

std::string_view paneIdentifier(SettingsTab tab) { return info(tab).identifier; }
std::string_view paneSymbol(SettingsTab tab) { return info(tab).symbol; }
std::string_view paneTitleKey(SettingsTab tab) { return info(tab).titleKey; }
std::string paneTitle(SettingsTab tab) { return L10n::localized(info(tab).titleKey); }
SettingsTabKind paneKind(SettingsTab tab) { return info(tab).kind; }
bool showsSetupAssistantButton(SettingsTab tab) { return info(tab).setupButton; }
SettingsSidebarGroup sidebarGroup(SettingsTab tab) { return info(tab).group; }

std::string_view titleKey(SettingsSidebarGroup group) {
    switch (group) {
    case SettingsSidebarGroup::basic: return "settings.pane.basic";
    case SettingsSidebarGroup::shared: return "settings.sidebar.group.shared";
    case SettingsSidebarGroup::dictation: return "settings.sidebar.group.dictation";
    case SettingsSidebarGroup::clipboard: return "settings.sidebar.group.clipboard";
    }
    // Reached just by a value outside the enumeration; the result is then an empty key.
    return {};
}

std::string title(SettingsSidebarGroup group) { return L10n::localized(titleKey(group)); }

std::vector<SettingsSidebarRow> settingsSidebarRows(const std::vector<SettingsTab>& tabs) {
    std::vector<SettingsSidebarRow> rows;
    // This list fixes the group order. A group left out of it would lose its panes from the
    // sidebar.
    for (auto group : {SettingsSidebarGroup::basic, SettingsSidebarGroup::shared, SettingsSidebarGroup::dictation,
                       SettingsSidebarGroup::clipboard}) {
        bool headed = false;
        for (SettingsTab tab : tabs) {
            if (sidebarGroup(tab) != group) continue;
            // The heading waits for the group's first pane, so an empty group adds nothing. For
            // the tabs history, dictation, basic the rows are: basic, the dictation heading,
            // dictation, the clipboard heading, history.
            if (!headed && group != SettingsSidebarGroup::basic) rows.push_back(SettingsSidebarRow::group(group));
            headed = true;
            rows.push_back(SettingsSidebarRow::pane(tab));
        }
    }
    return rows;
}

}  // namespace varnoli
