#pragma once

namespace varnoli {

// The desktop's workspaces (virtual desktops).
namespace Workspaces {

// Asks the window manager to show the window on every workspace, so that a floating panel follows
// the user from one to the next. `nativeWindow` is the window's X11 id (QWidget::winId()). Nothing
// happens without an X11 display (the offscreen platform, Wayland without XWayland).
void showOnAll(unsigned long nativeWindow);

}  // namespace Workspaces
}  // namespace varnoli
