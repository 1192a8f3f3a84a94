#pragma once
#include <string>
#include <vector>

namespace varnoli {

// The whole program: routes the log hooks, applies the interface language, and acts on the launch
// mode of the arguments after the program path. Returns the process's exit code: 0 success, 1 the
// running instance cannot be reached or a command failed, 2 bad arguments, 5 another instance
// already serves the data folder.
int varnoliClipboardMain(const std::vector<std::string>& arguments);

// The control socket of the data folder.
std::string controlSocketPath();

// Writes the unknown-argument message and the usage to standard error; returns 2.
int refuseUnknownArguments(const std::vector<std::string>& words);

}  // namespace varnoli
