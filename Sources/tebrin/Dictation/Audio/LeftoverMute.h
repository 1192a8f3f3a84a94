#pragma once

namespace varnoli {

// At launch: puts back a playback mute that an earlier process left behind in the data folder.
// Talks to the sound server only when such a record exists.
void recoverLeftoverOutputMute();

}  // namespace varnoli
