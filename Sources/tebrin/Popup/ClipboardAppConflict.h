#pragma once
#include "Platform/FrontmostApplication.h"
#include "Platform/RunningApplications.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

// Two things that make the history shortcut misbehave: an earlier clipboard application of the
// same maker still running (it may answer the same shortcut), and another application taking the
// keyboard right after the popup opened. Each is logged, and explained to the user once per run.
// Main thread.
namespace ClipboardAppConflict {

// The earlier applications' identifiers, lower-cased.
const std::set<std::string>& predecessorBundleIDs();

// The alerts shown once per run; they only ever go from false to true.
struct Flags {
    bool didWarnAboutPredecessors = false;
    bool didReportStolenFocus = false;
};
Flags& processFlags();

// The history shortcut as the user sees it ("⌃⌥V"), or the localised "not assigned".
std::string shortcut();

struct Alert {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;  // first is the default
    bool operator==(const Alert&) const = default;
};
// Shows an alert in front of everything; the index of the chosen button, -1 for none.
using Presenter = std::function<int(const Alert&)>;
using Terminator = std::function<bool(const RunningApplication&)>;

// The predecessors among `running` are named in an alert whose first button asks each of them to
// quit; once per run, and only when one runs. The overload without arguments looks at this user's
// processes and terminates through RunningApplications.
void warnAboutRunningPredecessors();
void warnAboutRunningPredecessors(const std::vector<RunningApplication>& running, const Presenter& present,
                                  const Terminator& terminate, Flags& flags);

// The application that took the keyboard from the popup: the owner of the active window, unless
// that is this process, the target (the application in front before the popup) or another process
// of the target's application; none when no other live process holds the active window.
std::optional<FrontApplication> focusThief(const std::optional<FrontApplication>& target,
                                           FrontmostApplication& frontmost);

// Logs the thief every time; the first time in a run also explains it, and the alert's first
// button runs `openShortcuts` (which closes the popup and opens the shortcut settings).
void reportStolenFocus(const FrontApplication& thief, const std::function<void()>& openShortcuts);
void reportStolenFocus(const FrontApplication& thief, const std::function<void()>& openShortcuts,
                       const Presenter& present, Flags& flags);

}  // namespace ClipboardAppConflict
}  // namespace varnoli
