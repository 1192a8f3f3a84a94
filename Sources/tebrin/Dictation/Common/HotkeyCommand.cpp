/*
 * Defines the commands started by key combinations and how their triggers are read from and
 * written to the settings. Each command holds a pointer to its own Config member, so reading and
 * writing need no case per command.
 */
#include "tebrin/Dictation/Common/HotkeyCommand.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/LegacyRecordKeys.h"

#include <algorithm>

namespace varnoli {

std::string commandTriggerFilter(std::string_view stored) {
    auto listed = [&](const auto& names) { return std::find(names.begin(), names.end(), stored) != names.end(); };
    // The whole stored text must match a listed name; a combination that merely contains one is
    // kept.
    if (listed(Config::singleKeys) || listed(Config::chordKeys) || LegacyRecordKeys::gestureNames().contains(stored))
        return "none";
    return std::string(stored);
}

std::string HotkeyCommand::paneTitle() const { return L10n::localized(paneTitleKey); }
std::string HotkeyCommand::trigger(const Config& config) const { return commandTriggerFilter(config.*setting); }
// Filtering happens only on reading, so a gesture name written here stays in the settings but
// trigger() returns "none" for it.
void HotkeyCommand::setTrigger(const std::string& text, Config& config) const { config.*setting = text; }
std::string HotkeyCommand::defaultTrigger() const { return trigger(Config()); }

std::vector<HotkeyCommand> HotkeyCommands::supportedCases() {
    return {
        {"add_word", "dictation.settings.hotkeys.addWord.title", &Config::hotkeyAddWord},
        {"open_dictionary", "dictation.settings.hotkeys.openDictionary.title", &Config::hotkeyOpenDictionary},
        {"sticky_note", "dictation.sticky.keepOnScreen", &Config::hotkeySticky},
        {"paste_last", "dictation.settings.hotkeys.pasteLast.title", &Config::hotkeyPasteLast},
        {"edit_selection", "dictation.settings.hotkeys.editSelection.title", &Config::hotkeyEditSelection},
    };
}

// Returns a copy, as the list is built anew for each call; an unknown label gives no command.
std::optional<HotkeyCommand> HotkeyCommands::named(std::string_view label) {
    for (HotkeyCommand& command : supportedCases())
        if (command.label == label) return command;
    return std::nullopt;
}

}  // namespace varnoli
