/*
 * Collects the process ids of all clients connected to the X server, or none when the server can't
 * tell them.
 */
#include "Platform/DisplayClients.h"
#include "Platform/linux/X11ClientProcess.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace varnoli {

std::optional<std::set<int>> DisplayClients::processIds() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!x11ServerNamesProcesses(display)) return std::nullopt;
    // Client 0 stands for every client, so one request covers them all.
    XResClientIdSpec every{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &every, &count, &values) != Success) return std::nullopt;
    std::set<int> pids;
    for (long i = 0; i < count; ++i)
        if (const pid_t pid = XResGetClientPid(&values[i]); pid > 0) pids.insert(pid);
    XResClientIdsDestroy(count, values);
    // This process is itself a client, so a list without it can't be relied on to show who is
    // connected.
    if (!pids.contains(::getpid())) return std::nullopt;
    return pids;
}

}  // namespace varnoli
