#pragma once

// Whether the desktop can keep a window of ours out of what other programs capture of the screen
// (screenshots, screen sharing).
namespace varnoli::ScreenCapture {

bool canHideWindows();

}  // namespace varnoli::ScreenCapture
