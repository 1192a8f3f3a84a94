#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {
class PreferencesStore;
}

// Launch at login, as the desktop's autostart entry $XDG_CONFIG_HOME/autostart/varnoli.desktop
// that starts this program's executable. Failures are reported through InfraLog and returned as
// text; nothing here shows a dialog.
namespace varnoli::LoginItem {

// Records that the once-per-installation default has been applied; never cleared.
inline constexpr const char* defaultAppliedKey = "launch_at_login_default_applied";

// True when the program runs from an installed prefix rather than from the build tree.
bool isRunningFromAppBundle();

// The answer of setEnabled() when the program does not run from an installation; settable.
extern std::function<std::string()> bundleRequiredMessage;

std::filesystem::path autostartFile();
// The autostart entry that starts the executable; none when the path cannot stand in one
// (control characters).
std::optional<std::string> desktopEntry(const std::string& executable);

// True when the autostart entry is there and not hidden.
bool isEnabled();
// Writes or removes the autostart entry; none on success, else what went wrong.
std::optional<std::string> setEnabled(bool enabled);
// Turns launch at login on once per installation; none, or the registration's failure text.
std::optional<std::string> applyDefaultIfNeeded(PreferencesStore& preferences);
// Applies the choice an installer passed in the process arguments ("--suite-launch-at-login=on"
// wins over "=off") and records that the default is applied, so that it never overrides that choice.
void applySuiteLoginItemChoice(const std::vector<std::string>& arguments, PreferencesStore& preferences);

}  // namespace varnoli::LoginItem
