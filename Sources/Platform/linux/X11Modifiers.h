#pragma once

typedef struct _XDisplay Display;

namespace varnoli::X11Modifiers {

// The modifier bit that Num Lock sets on this server, 0 when it has none. Key grabs are made once
// for each Num Lock and Caps Lock state, since the server compares the whole modifier state.
unsigned int numLockMask(Display* display);

}  // namespace varnoli::X11Modifiers
