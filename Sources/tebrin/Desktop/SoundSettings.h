#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// Where this desktop lets the user pick and unmute a microphone: the sound server's input
// settings. Desktops share no address for their settings pages, so it is one of a short fixed
// list of settings programs, the first that is installed and runs here.
namespace SoundSettings {

// The argument vector that opens the input settings, its first entry the program's full path:
// the desktop's own sound page when `currentDesktops` (XDG_CURRENT_DESKTOP, a colon-separated
// list) names a desktop that has one installed (GNOME's refuses to run under any other desktop),
// else the first installed of the mixers that run on any desktop. Programs are looked up in the
// absolute folders of `searchPath` (PATH). None when nothing fits.
std::optional<std::vector<std::string>> command(std::string_view searchPath, std::string_view currentDesktops);

// The same for this process's PATH and XDG_CURRENT_DESKTOP.
std::optional<std::vector<std::string>> command();

}  // namespace SoundSettings
}  // namespace varnoli
