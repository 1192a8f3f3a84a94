#pragma once
#include <string>
#include <vector>

namespace varnoli::test {

// xdotool presses a modifier key together with the first key of that key's modifier row: asked
// for Right Ctrl alone it sends Left Ctrl with it, which no real keyboard does. Taking Right Ctrl
// out of the Control row of the test server's modifier map (as a keyboard that remaps it would)
// lets xdotool press the voice key alone; Left Ctrl still holds Control. False when the server
// refused the new map.
bool letRightControlStandAlone();

// Presses and releases each key in turn, as a keyboard does: one XTEST event per key going down
// and one going up, on the display of $DISPLAY, each delivered before the next is sent. Keys are
// X keysym names ("Control_R", "Return"). False when there is no display or a key has no key code.
bool tapKeys(const std::vector<std::string>& keysyms);

}  // namespace varnoli::test
