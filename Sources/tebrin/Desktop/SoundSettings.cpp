/*
 * Finds a program that can show the sound input settings and returns its argument vector without
 * starting it. The public function goes over one ordered table twice: first the entries tied to a
 * desktop the session names, then those that run anywhere. Both passes look the program up in the
 * given search path, and the result is empty when neither finds one.
 */
#include "tebrin/Desktop/SoundSettings.h"

#include "Platform/XdgDirs.h"

#include <filesystem>

#include <unistd.h>

namespace varnoli::SoundSettings {
namespace fs = std::filesystem;
namespace {

struct Entry {
    std::string_view desktop;  // empty: runs on any desktop
    std::vector<std::string> arguments;
};

// Each opens at its input page where it has one.
const std::vector<Entry>& entries() {
    // Order is preference: within a pass the first installed entry wins.
    static const std::vector<Entry> list = {
        {"GNOME", {"gnome-control-center", "sound"}},
        {"KDE", {"systemsettings", "kcm_pulseaudio"}},
        {"MATE", {"mate-volume-control", "--page=input"}},
        {"", {"pavucontrol", "--tab=4"}},     // Input Devices; what Xfce's panel opens too
        {"", {"pavucontrol-qt", "--tab=4"}},  // the same tabs; LXQt's
    };
    return list;
}

// Compares whole entries of a colon-separated list, case included: "ubuntu:GNOME" names GNOME,
// "GNOME-Classic" does not.
bool names(std::string_view desktops, std::string_view desktop) {
    for (size_t start = 0; start <= desktops.size();) {
        size_t end = std::min(desktops.find(':', start), desktops.size());
        if (desktops.substr(start, end - start) == desktop) return true;
        start = end + 1;
    }
    return false;
}

std::optional<fs::path> installed(std::string_view searchPath, const std::string& program) {
    // `<=` lets the last piece be looked at too; an empty piece gives a relative folder and is
    // skipped below.
    for (size_t start = 0; start <= searchPath.size();) {
        size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const fs::path folder(searchPath.substr(start, end - start));
        start = end + 1;
        if (!folder.is_absolute()) continue;  // never the current folder
        const fs::path candidate = folder / program;
        std::error_code error;
        // The error code keeps an unreadable folder from throwing; it just counts as not
        // installed. A directory can pass the X_OK test, hence the check for a regular file.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> firstInstalled(std::string_view searchPath, bool ownDesktop,
                                                       std::string_view currentDesktops) {
    for (const Entry& entry : entries()) {
        // Skips entries of the other pass, and in the desktop pass also those of desktops not
        // named.
        if (ownDesktop != !entry.desktop.empty() || (ownDesktop && !names(currentDesktops, entry.desktop))) continue;
        if (auto program = installed(searchPath, entry.arguments.front())) {
            std::vector<std::string> argv = entry.arguments;
            // The full path replaces the bare name, so starting it needs no second search.
            argv.front() = program->string();
            return argv;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> command(std::string_view searchPath, std::string_view currentDesktops) {
    if (auto own = firstInstalled(searchPath, true, currentDesktops)) return own;
    return firstInstalled(searchPath, false, currentDesktops);
}

std::optional<std::vector<std::string>> command() {
    // The fallback folders serve only when `environment` gives no PATH; without a desktop name
    // only the general entries can match.
    return command(xdg::environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin"),
                   xdg::environment("XDG_CURRENT_DESKTOP").value_or(""));
}

}  // namespace varnoli::SoundSettings
