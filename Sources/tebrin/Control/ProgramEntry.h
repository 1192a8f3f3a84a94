#pragma once
#include "tebrin/Control/DesktopEntry.h"

#include <functional>
#include <string>
#include <vector>

namespace varnoli {

// Loads the desktop program once it is needed; null, after saying why on standard error, when it
// cannot be loaded.
using DesktopLoader = std::function<const DesktopProgram*()>;

// The whole program: runs the commands that need no desktop, and otherwise routes the log hooks,
// applies the interface language and becomes the running instance, or hands the commands that
// need the desktop to it. Returns the process's exit code: 0 success, 1 the running instance
// cannot be reached, a command failed or the desktop program cannot be loaded, 2 bad arguments,
// 5 another instance already serves the data folder.
int varnoliClipboardMain(const std::vector<std::string>& arguments, const DesktopLoader& loadDesktop);

}  // namespace varnoli
