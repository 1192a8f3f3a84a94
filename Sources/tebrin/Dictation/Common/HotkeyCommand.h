#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

struct Config;

// A dictation command started by a key combination (add a word, open the dictionary, keep the
// next dictation as a sticky note, paste the last dictation, edit the selection): its stable
// label, its title in the keys pane and the one trigger setting it owns.
struct HotkeyCommand {
    std::string label;
    std::string paneTitleKey;
    std::string Config::*setting = nullptr;

    std::string paneTitle() const;
    // The stored trigger; a gesture key or chord name, current or old, reads as "none".
    std::string trigger(const Config& config) const;
    // Stores the text unchanged.
    void setTrigger(const std::string& text, Config& config) const;
    // The trigger of a default Config, read the same way.
    std::string defaultTrigger() const;
};

// Commands are bound to key combinations only: a stored gesture key, chord or old gesture name
// reads as "none", anything else as stored.
std::string commandTriggerFilter(std::string_view stored);

namespace HotkeyCommands {
// Every command in its fixed order: add_word, open_dictionary, sticky_note, paste_last,
// edit_selection. An earlier command keeps a key that a later one also wants.
std::vector<HotkeyCommand> supportedCases();
std::optional<HotkeyCommand> named(std::string_view label);
}  // namespace HotkeyCommands

}  // namespace varnoli
