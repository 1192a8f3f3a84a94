#pragma once
#include <string>
#include <vector>

namespace varnoli {

// The whole program: runs the commands that need no desktop, and otherwise routes the log hooks,
// applies the interface language and becomes the running instance or migrates the store. Returns
// the process's exit code: 0 success, 1 the running instance cannot be reached or a command failed,
// 2 bad arguments, 5 another instance already serves the data folder.
int varnoliClipboardMain(const std::vector<std::string>& arguments);

}  // namespace varnoli
