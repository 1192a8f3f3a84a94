#pragma once
#include "tebrin/Settings/Config.h"

#include <vector>

// Returning groups of dictation settings to their defaults, and the group of each settings pane.
// The translation hotkey belongs to both the hotkeys and the translation pane, the sticky-note
// hotkey to both the hotkeys and the sticky-notes pane.
namespace varnoli::SettingsReset {

// A copy of the record with the listed dictation settings at their defaults; spokenLanguage and
// dictionaryTargetLanguage take the record's interface language, the default a save leaves out.
// Everything else, the clipboard settings included, is kept. Saves nothing.
Config resetting(const std::vector<Config::Key>& keys, const Config& config);

const std::vector<Config::Key>& generalPaneResetKeys();
const std::vector<Config::Key>& appearancePaneResetKeys();
const std::vector<Config::Key>& hotkeysPaneResetKeys();
const std::vector<Config::Key>& dictationPaneResetKeys();
const std::vector<Config::Key>& formattingPaneResetKeys();
const std::vector<Config::Key>& dictionaryPaneResetKeys();
const std::vector<Config::Key>& translationPaneResetKeys();
const std::vector<Config::Key>& stickyNotesPaneResetKeys();

}  // namespace varnoli::SettingsReset
