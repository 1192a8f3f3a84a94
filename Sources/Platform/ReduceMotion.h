#pragma once

namespace varnoli {

// Whether the desktop asks applications to reduce motion (animations off), read at the moment of
// the call. On this desktop that is the toolkit setting "gtk-enable-animations" of the user's
// GTK settings; false where the desktop has no such setting.
bool displayShouldReduceMotion();

}  // namespace varnoli
