#pragma once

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

}  // namespace varnoli::X11Errors
