/*
 * Asks the X server, through the X-Resource extension, which process is behind a window. The
 * second function doesn't check the extension itself, so callers ask the first one beforehand or
 * accept none.
 */
#include "Platform/linux/X11ClientProcess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace varnoli {

bool x11ServerNamesProcesses(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Version 1.2 and 2.0 pass, 1.1 doesn't.
    return display && XResQueryExtension(display, &event, &error) && XResQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

std::optional<int> x11ClientProcess(Display* display, unsigned long window) {
    if (!display || window == None) return std::nullopt;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
    std::optional<int> pid;
    // An entry without a process gives -1, so the first positive id ends the loop.
    for (long i = 0; i < count && !pid; ++i)
        if (const pid_t found = XResGetClientPid(&values[i]); found > 0) pid = int(found);
    XResClientIdsDestroy(count, values);
    return pid;
}

}  // namespace varnoli
