#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Where the desktop keeps a user's files (the XDG base directories), and tilde expansion.
// Every function reads the environment when it is called.
namespace varnoli::xdg {

std::filesystem::path homeDir();      // $HOME, else the password database's entry
std::filesystem::path dataHome();     // $XDG_DATA_HOME when absolute, else ~/.local/share
std::filesystem::path stateHome();    // $XDG_STATE_HOME when absolute, else ~/.local/state
std::filesystem::path configHome();   // $XDG_CONFIG_HOME when absolute, else ~/.config
std::filesystem::path cacheHome();    // $XDG_CACHE_HOME when absolute, else ~/.cache
std::filesystem::path temporaryDir(); // $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp

// The application's own folders under those roots.
std::filesystem::path applicationDataDir();  // dataHome()/Varnoli
std::filesystem::path logsDir();             // stateHome()/Varnoli

// The shell's tilde expansion: "~" or "~/rest" use the home folder, "~user" or "~user/rest" that
// user's home folder; anything else (an unknown user included) comes back unchanged.
std::string expandTilde(const std::string& path);

std::optional<std::string> environment(const char* name);

}  // namespace varnoli::xdg
