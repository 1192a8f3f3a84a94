#pragma once
// What the windows of this process show, as the on-screen check reads it: every shown window, the
// place of each of its widgets on the screen, and each text with the box it is drawn in and the
// width it needs there, and the titles each pop-up and menu offers. Main thread only.
#include <QByteArray>

namespace varnoli::test {

// The walk as JSON (see ScreenWalk.cpp for its fields). Every shown window is painted anew and
// the display synchronised first, so that a screenshot taken after it shows what it describes.
QByteArray walkShownWindows();

}  // namespace varnoli::test
