#pragma once
#include <atomic>

typedef struct _XDisplay Display;

// Xlib's default answer to a protocol error is to end the process, and its error handler is one for
// the whole process. One handler of ours keeps the process alive instead: errors on a watched
// connection are recorded for it to ask after an XSync, every other error is ignored.
namespace varnoli::X11Errors {

// Installs the handler once per process.
void install();
// Starts and stops recording the errors of one connection (stop before closing it).
void watch(Display* display);
void unwatch(Display* display);
// The code of the last error seen on a watched connection since the previous call (and forgets
// it); 0 when none.
int takeLast(Display* display);

// Xlib also ends the process when a connection breaks (the server went away). Every connection
// of the program is handed here once opened: its loss sets `lost` (when given) and is reported
// to DisplayLoss, and the calls on it return instead of ending the process. A connection of ours
// then stops using it: closing a broken connection can leave Xlib waiting for good. A connection a
// library opened for itself and breaks on another thread than the main one reports the loss too,
// and that thread waits there until the program has quit.
void watchConnection(Display* display, std::atomic<bool>* lost = nullptr);
// Closes a connection: a broken one only by its socket.
void closeConnection(Display* display, bool lost);

}  // namespace varnoli::X11Errors
