#pragma once

namespace varnoli {
// Sends the update kit's error lines (disk images, the state file) to the application log; the program
// entry calls it first, in every launch mode.
void pointUpdateLogAtAppLog();
}  // namespace varnoli
