#pragma once

namespace varnoli {

// Makes a window of ours active only when the X server gives it the keyboard, not when the
// toolkit reads back its own request to the window manager. Called once, after the application
// object exists; nothing happens without an X display.
void activateWindowsOnFocusOnly();

}  // namespace varnoli
