#pragma once

namespace varnoli::test {

// xdotool presses a modifier key together with the first key of that key's modifier row: asked
// for Right Ctrl alone it sends Left Ctrl with it, which no real keyboard does. Taking Right Ctrl
// out of the Control row of the test server's modifier map (as a keyboard that remaps it would)
// lets xdotool press the voice key alone; Left Ctrl still holds Control. False when the server
// refused the new map.
bool letRightControlStandAlone();

}  // namespace varnoli::test
