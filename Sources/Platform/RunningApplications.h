#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

// A process of this user that runs an installed application's own program.
struct RunningApplication {
    int pid = 0;
    std::optional<std::string> bundleIdentifier;  // the application's desktop-file id
    std::optional<std::string> localizedName;     // its Name in the user's language
    std::string executable;                       // the program file the process runs
    bool operator==(const RunningApplication&) const = default;
};

// The running applications of the desktop, read from /proc (linux/ProcRunningApplications.cpp).
namespace RunningApplications {

// This user's processes, other than this one, whose executable is exactly the program of an
// installed application with one of these desktop-file ids (compared lower-cased): the program
// that its entry's TryExec, else the first word of its Exec, names (looked up on PATH), with links
// resolved. Never a name pattern: a process called the same but started from another file is not
// one. Entries whose program is a shell, `env` or a sandbox launcher name no program of their own.
// In ascending process order.
std::vector<RunningApplication> withDesktopIds(const std::set<std::string>& desktopIds);

// Asks the process to quit (SIGTERM), only while it still belongs to this user and still runs
// exactly that executable; false otherwise or when the signal could not be sent.
bool terminate(const RunningApplication& app);

// Whether an installed application opens URLs of this scheme ("tarnavelle"): an application entry
// of the desktop lists the type x-scheme-handler/<scheme>.
bool hasHandlerForScheme(const std::string& scheme);

}  // namespace RunningApplications
}  // namespace varnoli
