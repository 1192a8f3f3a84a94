/*
 * Tells whether a compositing manager runs, by looking for an owner of its per-screen selection:
 * for screen 0, _NET_WM_CM_S0. Without an X display the answer is true.
 */
#include "Platform/Compositor.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h>

#include <string>

namespace varnoli {

bool desktopComposites() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    return XGetSelectionOwner(display, atom) != None;
}

}  // namespace varnoli
