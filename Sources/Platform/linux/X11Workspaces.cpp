#include "Platform/Workspaces.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace varnoli {

void Workspaces::showOnAll(unsigned long nativeWindow) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || nativeWindow == 0) return;
    // 0xFFFFFFFF is "all desktops". The property serves a window that is not mapped yet; a mapped
    // window is moved by the request to the root window, as the desktop conventions ask.
    const unsigned long allDesktops = 0xFFFFFFFFUL;
    Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    XChangeProperty(display, nativeWindow, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = nativeWindow;
    request.xclient.message_type = desktop;
    request.xclient.format = 32;
    request.xclient.data.l[0] = long(allDesktops);
    request.xclient.data.l[1] = 2;  // sent on behalf of the user's program
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(display);
}

}  // namespace varnoli
