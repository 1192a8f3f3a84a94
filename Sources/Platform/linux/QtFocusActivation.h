#pragma once

#include <cstdint>

class QByteArray;

namespace varnoli {

// Makes a window of ours active only when the X server gives it the keyboard, not when the
// toolkit reads back its own request to the window manager. Called once, after the application
// object exists; nothing happens without an X display.
void activateWindowsOnFocusOnly();

// Whether a native event the toolkit passes to its filters (`type`, `message`) is a client message
// of type `request`, the atom of _NET_ACTIVE_WINDOW on that display.
bool isActivationRequest(const QByteArray& type, const void* message, uint32_t request);

}  // namespace varnoli
