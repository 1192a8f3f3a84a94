#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varnoli {

// Another process of the user that runs this program's executable.
struct RunningCopy {
    pid_t pid = 0;
    std::optional<std::string> path;  // its executable
    bool operator==(const RunningCopy&) const = default;
};

// The application's own identifier, which also marks its own rows and preferences domain.
inline constexpr const char* applicationBundleIdentifier = "jp.varnoli.app";

// Other running copies of the application, so that only one of them owns the keyboard.
namespace AppInstance {

// The processes of this user, other than this one, whose executable is exactly this process's
// executable, when the identifier is the application's own; nothing for none or another identifier.
std::vector<RunningCopy> otherRunningCopies(const std::optional<std::string>& bundleIdentifier);
// The copies that run on the given X display (their DISPLAY, none for none): only they share
// this copy's keyboard. A copy whose environment cannot be read counts as sharing it.
std::vector<RunningCopy> onDisplay(const std::vector<RunningCopy>& copies, const std::optional<std::string>& display);
// The copies among the display server's clients (`clients`, their process ids): a copy left on
// an earlier server of the same display name (one that ended while the copy quits) shares no
// keyboard with this one. All of them when the server cannot tell (none).
std::vector<RunningCopy> connectedTo(const std::vector<RunningCopy>& copies, const std::optional<std::set<int>>& clients);
// "none", or "pid <pid> at <path>" for each copy ("unknown path" without one), joined by ", ".
std::string describe(const std::vector<RunningCopy>& copies);
// True when the process runs this user's copy of this program's executable.
bool isCopyOfThisProgram(pid_t pid);

}  // namespace AppInstance
}  // namespace varnoli
