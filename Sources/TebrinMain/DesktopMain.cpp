// libvarnoli-desktop.so: the desktop half of varnoli-app (Qt, X11, the windows), loaded by
// libvarnoli-core.so, whose copy of everything they share it uses.
#include "tebrin/Control/DesktopEntry.h"
#include "tebrin/Shell/RunningInstance.h"

extern "C" const varnoli::DesktopProgram* varnoliDesktopProgram() {
    static const varnoli::DesktopProgram program{&varnoli::runInstance, &varnoli::runDesktopCommand};
    return &program;
}
