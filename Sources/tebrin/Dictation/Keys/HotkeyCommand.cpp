/*
 * Lists the commands that can have a hotkey and reads or writes their triggers in Config. Each
 * command points to its own text setting; reading passes through a filter that hides triggers
 * meant for recording, while writing stores the text unchanged.
 */
#include "tebrin/Dictation/Keys/HotkeyCommand.h"

#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Settings/LegacyRecordKeys.h"
#include "tebrin/Dictation/Service/TranscriptAction.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {

// Names of single keys, chords and legacy gestures read as none, though the stored text stays.
// Other text passes as it is, readable or not.
std::string commandTriggerFilter(std::string_view stored) {
    auto listed = [&](const auto& names) { return std::find(names.begin(), names.end(), stored) != names.end(); };
    if (listed(Config::singleKeys) || listed(Config::chordKeys) || LegacyRecordKeys::gestureNames().contains(stored))
        return "none";
    return std::string(stored);
}

std::string HotkeyCommand::paneTitle() const { return L10n::localized(paneTitleKey); }
std::string HotkeyCommand::trigger(const Config& config) const { return commandTriggerFilter(config.*setting); }
void HotkeyCommand::setTrigger(const std::string& text, Config& config) const { config.*setting = text; }
std::string HotkeyCommand::defaultTrigger() const { return trigger(Config()); }

// The order matters: when two commands share a combination, HotkeyConflicts lets the earlier one
// keep it.
std::vector<HotkeyCommand> HotkeyCommands::supportedCases() {
    return {
        DictionaryActions::command(DictionaryAction::addWord),
        DictionaryActions::command(DictionaryAction::openDictionary),
        {"sticky_note", "dictation.sticky.keepOnScreen", &Config::hotkeySticky},
        TranscriptActions::command(TranscriptAction::pasteLast),
        TranscriptActions::command(TranscriptAction::editSelection),
    };
}

std::optional<HotkeyCommand> HotkeyCommands::named(std::string_view label) {
    for (HotkeyCommand& command : supportedCases())
        if (command.label == label) return command;
    return std::nullopt;
}

}  // namespace varnoli
