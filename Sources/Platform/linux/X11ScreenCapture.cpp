#include "Platform/ScreenCapture.h"

namespace varnoli::ScreenCapture {

// X11 lets every client read the whole screen: no window can be kept out of a capture.
bool canHideWindows() { return false; }

}  // namespace varnoli::ScreenCapture
