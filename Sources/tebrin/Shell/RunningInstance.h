#pragma once
#include "tebrin/Shell/InstanceStart.h"

namespace varnoli {

// The second phase of the one running instance of a data folder: runs the event loop around the
// application delegate (which starts and stops everything) with the history and control socket
// that the first phase made, and quits on SIGTERM, SIGINT or the status menu's quit row. The
// first phase keeps the instance lock until this returns the process's exit code.
int runInstance(InstanceStart& start);

}  // namespace varnoli
