#include "tebrin/History/History.h"

namespace varnoli {

// Test and change in one job: two callers asking for the same state never undo each other.
std::optional<bool> History::setPinned(const std::string& cid, bool pinned, Unsaved* unsaved) {
    bool changed = false;
    std::optional<bool> result = onQueue([&]() -> std::optional<bool> {
        int found = findCID(cid);
        if (found < 0) return std::nullopt;
        ClipEntry& stored = editAt(found);
        if (bool(stored.pin) != pinned) {
            if (pinned) stored.pin = newPin(nextPinOrderLocked());
            else stored.pin.reset();
            applyPinOrderLocked(pinnedLocked());
            persistLocked();
            changed = true;
        }
        if (unsaved) *unsaved = savedAfterLocked(changed);
        return pinned;
    });
    if (changed) notifyChange();
    return result;
}

}  // namespace varnoli
