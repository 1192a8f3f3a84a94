#pragma once

#include <optional>

// Xlib's display (Display), named without Xlib's header, whose macros break Qt's after it.
struct _XDisplay;

namespace varnoli {

// Whether the X server tells which process each client runs as (the X-Resource extension, 1.2 on).
bool x11ServerNamesProcesses(_XDisplay* display);
// The process of the display client that made `window`, as the server knows it from the client's
// connection: it needs no property the window may lack. None for a client on another machine, or
// where the server does not tell.
std::optional<int> x11ClientProcess(_XDisplay* display, unsigned long window);

}  // namespace varnoli
