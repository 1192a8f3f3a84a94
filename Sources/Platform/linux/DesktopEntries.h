#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The desktop's application entries (the .desktop files of the XDG data folders): what names an
// application and lets a window be traced back to it.
namespace varnoli::desktop_entries {

struct DesktopEntry {
    std::string id;              // "org.gnome.Nautilus" for .../applications/org.gnome.Nautilus.desktop
    std::string name;            // Name, in the user's language when the entry has it
    std::string startupWMClass;  // the window class its windows carry, when the entry says
    std::string tryExec{};       // TryExec: the program that must be installed for the entry to count
    std::string exec{};          // Exec: the command line that starts it, with its field codes
    std::vector<std::string> mimeTypes{};  // MimeType: what it opens ("x-scheme-handler/https" ...)
};

// The applications folders, most important first: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
std::vector<std::filesystem::path> applicationFolders();

// Every application entry of those folders. An id is taken from the first folder that has it
// (an entry there marked Hidden hides the id altogether); a file in a subfolder gets the id with
// the subfolder joined by "-" ("kde4/kate.desktop" is "kde4-kate").
std::vector<DesktopEntry> applicationEntries(const std::vector<std::filesystem::path>& folders);

std::optional<DesktopEntry> entryWithId(const std::vector<DesktopEntry>& entries, const std::string& id);

// The entry of a window with this WM_CLASS: one whose StartupWMClass is the class or the instance
// name, else one whose id is either of them (letter case aside).
std::optional<DesktopEntry> entryForWindowClass(const std::vector<DesktopEntry>& entries, const std::string& instance,
                                                const std::string& windowClass);

}  // namespace varnoli::desktop_entries
