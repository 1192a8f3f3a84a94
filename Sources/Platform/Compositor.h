#pragma once

namespace varnoli {

// Whether the desktop composites windows now, so that a window's see-through pixels show what lies
// behind it. Without a compositor an X11 server draws them black. On X11 that is whether the
// compositing manager's selection of the screen (_NET_WM_CM_S<screen>) has an owner; true where the
// program draws without X11 (offscreen, another window system), which composites itself.
bool desktopComposites();  // linux/X11Compositor.cpp

}  // namespace varnoli
