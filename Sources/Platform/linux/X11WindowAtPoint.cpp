#include "Platform/WindowAtPoint.h"
#include "Platform/linux/X11Errors.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace varnoli {

std::optional<uint64_t> topmostWindowAt(int x, int y) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    // A window that goes away meanwhile is an error to ignore, not the end of the process.
    X11Errors::install();
    const Window root = DefaultRootWindow(display);
    Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, stacking, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    const auto* windows = reinterpret_cast<const Window*>(data);
    std::optional<uint64_t> found;
    // Bottom to top: the last window that holds the point is the topmost.
    for (unsigned long i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes{};
        int left = 0, top = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display, windows[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (!XTranslateCoordinates(display, windows[i], root, 0, 0, &left, &top, &child)) continue;
        if (x >= left && x < left + attributes.width && y >= top && y < top + attributes.height) found = windows[i];
    }
    XFree(data);
    return found;
}

}  // namespace varnoli
