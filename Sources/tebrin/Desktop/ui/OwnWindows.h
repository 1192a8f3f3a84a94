#pragma once

namespace varnoli::OwnWindows {

// Whether a menu, popup or window of this program has the keyboard now: keys posted to the
// desktop would reach it. A menu opened from the status item leaves the window in front as it was,
// so the desktop's own record of the active window does not tell. Main thread only.
bool haveKeyboard();

}  // namespace varnoli::OwnWindows
