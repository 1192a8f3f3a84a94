#pragma once
#include <string>
#include <vector>

namespace varnoli {

struct InstanceStart;

// What the desktop program (libvarnoli-desktop.so, with Qt, X11 and the windows) offers varnoli-app,
// which loads it only once it needs it: the running instance's second phase, and the commands
// that need the desktop's libraries.
struct DesktopProgram {
    int (*runInstance)(InstanceStart& start);
    int (*runCommand)(const std::vector<std::string>& arguments);
};

// The name of the desktop program's entry, a C function that answers its DesktopProgram.
inline constexpr const char* desktopProgramSymbol = "varnoliDesktopProgram";

// The commands of varnoli-app that need the desktop: the languages and dictate-file words, the
// store migration, the permissions report and the self-test commands. Returns the process's exit code.
int runDesktopCommand(const std::vector<std::string>& arguments);

}  // namespace varnoli
