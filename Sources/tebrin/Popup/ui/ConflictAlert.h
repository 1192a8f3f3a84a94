#pragma once

namespace varnoli {

namespace ClipboardAppConflict {
struct Alert;
}

namespace ConflictAlert {

// Runs the alert application-modal in front of everything, with the alert's
// message; the index of the chosen button, -1 when none was chosen (always while unit tests run).
int runInFront(const ClipboardAppConflict::Alert& alert);

}  // namespace ConflictAlert
}  // namespace varnoli
