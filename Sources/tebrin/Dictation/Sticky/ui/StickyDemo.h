#pragma once

namespace varnoli {

// `varnoli sticky-demo`: the path of a dictation the sticky-note key sent to a note. The next
// dictation is armed, a sample transcript is routed as a finished dictation, and the note, the
// status-menu rows and the spent request are checked; the scenes "tag" and "tag-many" stage the
// undo tag and "menu" holds the closed notes' submenu open, each with the region to capture; a text
// backdrop can stand behind the note and its hover buttons can show. The board it works on is the
// one of the sticky-note folder in use. 0 or 1.
int runStickyDemo(double seconds);

}  // namespace varnoli
