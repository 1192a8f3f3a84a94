#pragma once
#include "TebrinAPI/Control/LaunchMode.h"

#include <optional>
#include <string>
#include <vector>

// The commands that need none of the desktop: they only print, or talk to the running instance over
// its sockets. They read no settings and neither create nor sweep the data folder, so the small
// `varnoli` client runs them without loading the desktop program.
namespace varnoli {

// Runs the mode and returns its exit code; none when the mode needs the whole program (the running
// instance itself, or a command that opens the data folder).
std::optional<int> runWithoutDesktop(const LaunchMode& mode);

// Writes the unknown-argument message and the usage to standard error; returns 2.
int refuseUnknownArguments(const std::vector<std::string>& words);

}  // namespace varnoli
