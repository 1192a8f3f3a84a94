// The commit and cancel keys during a dictation and ⌘C (Ctrl+C here) over a sticky note: which
// key events the key monitor swallows, and the keys its tap takes from the applications for it.
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"
#include "tebrin/Dictation/Keys/KeyMonitorLog.h"
#include "tebrin/Foundations/KeyNames.h"

namespace varnoli {
namespace {

struct InterceptedKey {
    const char* name;
    // The key's place in consumedKeyDowns_, which holds the keys whose press was swallowed and
    // whose release is still owed. The values are separate bits so that several keys can be owed
    // at once, and updateTakenKeys tests the same numbers.
    uint8_t bit;
    bool commits;  // Return and keypad Enter commit, Escape cancels
};

std::optional<InterceptedKey> interceptedKey(int64_t keyCode) {
    switch (keyCode) {
    case GlobalKeyMonitor::returnKey: return InterceptedKey{"return", 1, true};
    case GlobalKeyMonitor::keypadEnterKey: return InterceptedKey{"keypadEnter", 2, true};
    case GlobalKeyMonitor::escapeKey: return InterceptedKey{"escape", 4, false};
    default: return std::nullopt;
    }
}

}  // namespace

// Only a change of state clears anything. A start lets a commit or cancel fire once more; an end
// drops the hands-free stop. A repeated call with the same value just refreshes.
void GlobalKeyMonitor::setRecording(bool recording) {
    const bool was = isRecording_;
    isRecording_ = recording;
    if (recording && !was) hasFiredForRecording_ = false;
    if (!recording && was) stopper_.reset();
    refreshArmed();
}

void GlobalKeyMonitor::setProcessing(bool processing) {
    const bool was = isProcessing_;
    isProcessing_ = processing;
    if (processing && !was) {
        typedWhileProcessing_ = false;
        // The key that ended the recording has already set this, and Escape would otherwise be
        // swallowed during processing without cancelling.
        hasFiredForRecording_ = false;
    }
    if (!processing && was) typedWhileProcessing_ = false;
    refreshArmed();
}

// Has to run after every change to the state it reads, or the tap keeps taking the wrong keys. An
// owed release keeps the monitor armed even when suspended, since the application never saw the
// press.
void GlobalKeyMonitor::refreshArmed() {
    const bool open = !isSuspended && !ownUIActive;
    if (consumedKeyDowns_ != 0) armed_ = true;
    else if (isRecording_) armed_ = open && (enterCommitEnabled || escCancelEnabled);
    else armed_ = isProcessing_ && !typedWhileProcessing_ && escCancelEnabled && open;
    copyArmed_ = consumedCopyKeyDown_ || (stickyCopyEnabled && open);
    updateTakenKeys();
}

// The tap cannot take a key back once the application has it: the keys that a bare press would
// be swallowed for, and those whose release is owed, are taken while the monitor is armed.
void GlobalKeyMonitor::updateTakenKeys() {
    std::vector<KeyboardTap::TakenKey> keys;
    const bool open = !isSuspended && !ownUIActive;
    if (armed_) {
        const bool commit = isRecording_ && open && enterCommitEnabled;
        const bool cancel = open && escCancelEnabled && (isRecording_ || (isProcessing_ && !typedWhileProcessing_));
        // The owed bits keep a key taken after its own condition has ended. If Return ends the
        // recording while still down, bit 1 holds it until the release.
        if (commit || (consumedKeyDowns_ & 1)) keys.push_back({returnKey, 0});
        if (commit || (consumedKeyDowns_ & 2)) keys.push_back({keypadEnterKey, 0});
        if (cancel || (consumedKeyDowns_ & 4)) keys.push_back({escapeKey, 0});
    }
    if (copyArmed_) keys.push_back({copyKey, commandFlag});
    // An unchanged list is not sent to the tap again.
    if (keys == takenKeys_) return;
    takenKeys_ = std::move(keys);
    if (tap_) tap_->setTakenKeys(takenKeys_);
}

// Returns true to swallow the event. A swallowed press sets the key's bit and the matching release
// clears it, so the application gets both halves of a press or neither.
bool GlobalKeyMonitor::intercept(const TapEvent& event) {
    const bool down = event.type == TapEvent::Type::keyDown;
    const bool ours = event.sourcePid == ownProcessID();
    // Once the user types elsewhere during processing, Escape belongs to that application until
    // the dictation ends. Keystrokes from our own process do not count as typing.
    if (down && !isRecording_ && isProcessing_ && !typedWhileProcessing_ && event.keyCode != escapeKey && !ours) {
        typedWhileProcessing_ = true;
        refreshArmed();
        keyMonitorLog::debug("intercept: a key was typed while processing — " + KeyNames::key(53) +
                             " is left to the app in front until the dictation ends");
    }
    auto key = interceptedKey(event.keyCode);
    if (!key) return false;
    // Keys that pass reach another application: the log does not say which they were.
    if (ours) {
        keyMonitorLog::debug(std::string("intercept: a commit or cancel key ") + (down ? "down" : "up") +
                             " from our own pid " + std::to_string(ownProcessID()) +
                             " — a synthetic keystroke Varnoli posted itself, letting it through untouched");
        return false;
    }
    if (!down) {
        if (consumedKeyDowns_ & key->bit) {
            consumedKeyDowns_ &= uint8_t(~key->bit);
            refreshArmed();
            keyMonitorLog::debug(std::string("intercept: ") + key->name + " up — swallowing the matching key-up we owed");
            return true;
        }
        keyMonitorLog::debug("intercept: a commit or cancel key up, nothing owed for it — passing through");
        return false;
    }
    if (consumedKeyDowns_ & key->bit) {
        if (event.autorepeat) {
            keyMonitorLog::debug(std::string("intercept: ") + key->name +
                                 " down, auto-repeat of an already-swallowed press — swallowing again without re-firing");
            return true;
        }
        // A new press while a release is still owed means that release did not arrive. The old
        // debt is dropped and the press is judged afresh.
        consumedKeyDowns_ &= uint8_t(~key->bit);
        refreshArmed();
    }
    const bool open = !isSuspended && !ownUIActive;
    // While recording, only the open state matters here; the setting of the key itself is tested
    // next. While processing, Escape alone qualifies.
    const bool eligible =
        isRecording_ ? open
                     : event.keyCode == escapeKey && isProcessing_ && !typedWhileProcessing_ && escCancelEnabled && open;
    if (!eligible) {
        if (keyMonitorLog::debugEnabled())
            keyMonitorLog::debug("intercept: a commit or cancel key down — not eligible (isRecording=" +
                                 keyMonitorLog::trueFalse(isRecording_) + " isProcessing=" + keyMonitorLog::trueFalse(isProcessing_) +
                                 " isSuspended=" + keyMonitorLog::trueFalse(isSuspended) + " ownUIActive=" + keyMonitorLog::trueFalse(ownUIActive) +
                                 ") — passing through");
        return false;
    }
    if (isRecording_ && !(key->commits ? enterCommitEnabled : escCancelEnabled)) {
        keyMonitorLog::debug(std::string("intercept: a commit or cancel key down during a recording, but ") +
                             (key->commits ? "enter_commit" : "esc_cancel") + " is off — passing through");
        return false;
    }
    if (event.flags & modifierMask) {
        keyMonitorLog::debug(
            "intercept: a commit or cancel key down during a recording, but the flags carry a foreign modifier — this "
            "is a shortcut for the app in front, not our bare key; passing through");
        return false;
    }
    // Recorded before the test for an earlier firing, so that a press swallowed without effect has
    // its release swallowed too.
    consumedKeyDowns_ |= key->bit;
    refreshArmed();
    keyMonitorLog::info(std::string("key monitor: bare ") + key->name + " swallowed during a " +
                        (isRecording_ ? "recording" : "processing") + " — " + (key->commits ? "committing" : "cancelling") +
                        " (hasFiredForRecording=" + keyMonitorLog::trueFalse(hasFiredForRecording_) + ")");
    if (hasFiredForRecording_) {
        keyMonitorLog::debug(std::string("intercept: ") + key->name +
                             " down — already fired for this recording, swallowing without calling "
                             "onCommitKey/onCancelKey again");
        return true;
    }
    // Commit and cancel share this mark: after Return in a recording, Escape is still swallowed
    // but no longer cancels.
    hasFiredForRecording_ = true;
    // Taken now, because the queue may run later and lastCancelKeyUptime_ should hold the time of
    // the press.
    const double pressedAt = now();
    const bool commits = key->commits;
    queue([commits, pressedAt](GlobalKeyMonitor& monitor) {
        if (commits) {
            if (monitor.onCommitKey) monitor.onCommitKey();
            return;
        }
        monitor.lastCancelKeyUptime_ = pressedAt;
        if (monitor.onCancelKey) monitor.onCancelKey();
    });
    return true;
}

bool GlobalKeyMonitor::interceptStickyCopy(const TapEvent& event) {
    if (event.keyCode != copyKey || event.sourcePid == ownProcessID()) return false;
    if (event.type == TapEvent::Type::keyDown) {
        if (consumedCopyKeyDown_) {
            if (event.autorepeat) return true;
            consumedCopyKeyDown_ = false;
            refreshArmed();
        }
        // Command must be the only modifier. onCopyKey is called right here and not queued,
        // because its result decides whether the key is swallowed.
        if ((event.flags & modifierMask) == commandFlag && onCopyKey && onCopyKey()) {
            consumedCopyKeyDown_ = true;
            refreshArmed();
            keyMonitorLog::info("key monitor: " + KeyNames::combination(8, KeyNames::command) +
                                " over a sticky note — copied to the clipboard and the key was not passed on");
            return true;
        }
        return false;
    }
    // The release is matched by key alone, so it is swallowed even if Command was let go first.
    if (!consumedCopyKeyDown_) return false;
    consumedCopyKeyDown_ = false;
    refreshArmed();
    return true;
}

}  // namespace varnoli
