// The modifier gestures of the key monitor: double tap, hold and the hands-free stop, their time
// windows, dropping a press in progress, and gestures while secure keyboard entry is on.
#include "tebrin/Dictation/Keys/GlobalKeyMonitor.h"
#include "tebrin/Dictation/Keys/KeyMonitorLog.h"
#include "tebrin/Dictation/Keys/KeyTiming.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

// Seconds a key must stay down before its hold engages: this value for gestures whose flag is
// fnFlag, holdSeconds for the other modifiers.
constexpr double fnHoldSeconds = 0.2;
constexpr double holdSeconds = 0.4;
// For modifiers other than fn, holdPendingBegan runs this far into the 0.4 s wait, so a shorter
// tap announces nothing.
constexpr double prewarmDelay = 0.2;
// A hold timer that runs more than 30 ms late no longer proves by itself that the key is still
// down; holdTimerFired then looks at the key state as well.
constexpr double lateTimer = 0.03;
constexpr double changedAfterPress = 0.005;
// Equal to fnHoldSeconds, so that an fn press cannot count as a tap once it is long enough for the
// hold.
constexpr double fnTapWithHold = 0.2;
constexpr double longestTap = 0.35;
// Measured from the release of the first press to the start of the second, not from press to
// press.
constexpr double secondPressGap = 0.35;
// Also runs from a hands-free stop, because handleStopper sets lastFireTime_ too.
constexpr double quietAfterFire = 0.6;
constexpr double earliestStop = 0.4;
constexpr double shortestStop = 0.01;

std::string ms(double seconds) { return std::to_string(KeyTiming::milliseconds(seconds)); }

}  // namespace

// ---- The gesture type ----

std::optional<std::pair<std::set<int64_t>, uint64_t>> GlobalKeyMonitor::Gesture::keys(std::string_view name) {
    using Keys = std::pair<std::set<int64_t>, uint64_t>;
    // Where two codes are listed they are the two sides of one modifier. Both sides share one
    // flag, so command_left and command_right differ from command only in their key codes.
    if (name == "control") return Keys{{59, 62}, controlFlag};
    if (name == "option") return Keys{{58, 61}, optionFlag};
    if (name == "shift") return Keys{{56, 60}, shiftFlag};
    if (name == "command_left") return Keys{{55}, commandFlag};
    if (name == "command_right") return Keys{{54}, commandFlag};
    if (name == "command") return Keys{{55, 54}, commandFlag};
    if (name == "fn") return Keys{{63}, fnFlag};
    return std::nullopt;
}

// Returns nullopt when the id does not parse or names a key that keys() lacks. A press kind other
// than hold becomes a double tap.
std::optional<GlobalKeyMonitor::Gesture> GlobalKeyMonitor::Gesture::named(std::string_view id) {
    auto parsed = Config::parseGestureID(id);
    if (!parsed) return std::nullopt;
    auto keySet = keys(parsed->first);
    if (!keySet) return std::nullopt;
    return Gesture{keySet->first, keySet->second, parsed->second == RecordPress::hold ? Kind::hold : Kind::doubleTap};
}

// One claim per key code, marked as hold or not. A hold on control gives {59, true} and {62,
// true}, which a double tap on control does not share.
std::vector<GlobalKeyMonitor::Gesture::Claim> GlobalKeyMonitor::Gesture::claims() const {
    std::vector<Claim> result;
    for (int64_t code : keyCodes) result.push_back({code, kind == Kind::hold});
    return result;
}

void GlobalKeyMonitor::setGestures(std::vector<BoundGesture> gestures) {
    gestures_ = std::move(gestures);
    bool anyHold = std::ranges::any_of(gestures_, [](const BoundGesture& bound) {
        return bound.gesture.kind == Gesture::Kind::hold;
    });
    // Without a hold binding nothing could match the release of a held key, so the hold stage must
    // not outlive the last one. An engaged hold is forgotten here without calling holdEnded.
    if (!anyHold) {
        // Must come before the stage is cleared, since the cancelled handler is read from it.
        cancelPendingHold();
        holdStage_ = HoldStage{};
    }
}

// The first match in binding order wins. The pointer leads into gestures_ and is valid only until
// setGestures replaces the vector.
const GlobalKeyMonitor::BoundGesture* GlobalKeyMonitor::holdBinding(int64_t keyCode) const {
    for (const BoundGesture& bound : gestures_)
        if (bound.gesture.kind == Gesture::Kind::hold && bound.gesture.keyCodes.contains(keyCode)) return &bound;
    return nullptr;
}

const GlobalKeyMonitor::BoundGesture* GlobalKeyMonitor::doubleTapBinding(int64_t keyCode) const {
    for (const BoundGesture& bound : gestures_)
        if (bound.gesture.kind == Gesture::Kind::doubleTap && bound.gesture.keyCodes.contains(keyCode)) return &bound;
    return nullptr;
}

bool GlobalKeyMonitor::hasForeignModifier(uint64_t flags, uint64_t flag) const {
    // Bits outside modifierMask do not count, and the gesture's own bit is taken out. Whatever is
    // left is another modifier held along with it.
    uint64_t foreign = (flag & modifierMask) == 0 ? flags & modifierMask : flags & modifierMask & ~flag;
    return foreign != 0;
}

// ---- Routing of a flags change ----

void GlobalKeyMonitor::handleFlagsChanged(const TapEvent& event) {
    // The order of the checks decides who gets the event: secure entry, the chord, the release of
    // an engaged hold, the hands-free stop, and last the detectors. A step that takes the event
    // returns, so a press that stops a dictation cannot also begin a new double tap.
    const int64_t key = event.keyCode;
    const uint64_t flags = event.flags;
    const double at = eventTime(event, now());
    if (secureInput_->isBlocking()) {
        // Comes before the note, because it also cancels secureBlockedHold_, which the note may
        // start again. Letting go of the key thus ends the wait of a blocked hold.
        reset();
        noteGestureBlockedBySecureInput(event);
        return;
    }
    traceGlobe(event);
    if (chord_ && handleChord(key, flags, at)) return;

    if (holdStage_.kind == HoldKind::holding && holdStage_.keyCode == key) {
        const BoundGesture* binding = holdBinding(key);
        // The release shows as the gesture's flag missing from the event. The binding is looked up
        // anew, so the holdEnded that runs belongs to the bindings in force now.
        if (binding && (flags & binding->gesture.flag) != binding->gesture.flag) {
            holdStage_ = HoldStage{};
            stage_ = Stage{};
            keyMonitorLog::info("key monitor: hold gesture released (key " + gestureKeyName(key) + ") — firing");
            // The handler is copied into the closure, which may run after the binding is gone.
            if (binding->holdEnded) queue([ended = binding->holdEnded](GlobalKeyMonitor&) { ended(); });
            return;
        }
    }
    if (isRecording_ && stopper_ && stopper_->gesture.keyCodes.contains(key)) {
        handleStopper(event, at);
        return;
    }
    const BoundGesture* hold = holdBinding(key);
    const BoundGesture* doubleTap = doubleTapBinding(key);
    // An unbound modifier drops the press in progress, except for key codes 63 and 179, which
    // leave it as it is.
    if (!hold && !doubleTap) {
        // Which modifier it was stays out of the log: it may be part of a shortcut typed elsewhere.
        if (key != 63 && key != 179) reset("another modifier key moved");
        return;
    }
    // Both bindings contain this key code, and keys() gives a code a single flag, so either
    // binding's flag will do.
    const uint64_t flag = hold ? hold->gesture.flag : doubleTap->gesture.flag;
    if (hasForeignModifier(flags, flag)) {
        reset("the flags carry another modifier");
        return;
    }
    const bool down = (flags & flag) == flag;
    // Copies: a detector's handlers may replace the bindings.
    std::optional<BoundGesture> holdCopy = hold ? std::optional<BoundGesture>(*hold) : std::nullopt;
    std::optional<BoundGesture> doubleTapCopy = doubleTap ? std::optional<BoundGesture>(*doubleTap) : std::nullopt;
    if (holdCopy) handleHoldTransition(*holdCopy, key, down, at);
    if (doubleTapCopy) {
        // Keeps tap and hold apart on one key. With both bound to fn, a 0.25 s press is past the
        // 0.2 s hold and must not arm a double tap. Other keys need no shorter limit, since 0.35 s
        // is already below their 0.4 s hold.
        const double longest = holdCopy && holdCopy->gesture.flag == fnFlag ? fnTapWithHold : longestTap;
        handleDoubleTapTransition(*doubleTapCopy, key, down, longest, at);
    }
}

// ---- Hold ----

void GlobalKeyMonitor::handleHoldTransition(const BoundGesture& binding, int64_t keyCode, bool isDown, double at) {
    // Covers a release before the hold engaged. The release of an engaged hold is handled earlier,
    // in handleFlagsChanged.
    if (!isDown) {
        cancelPendingHold();
        return;
    }
    // A repeated down event for the same key keeps the running timer; restarting it would push the
    // hold further away.
    if (holdStage_.kind == HoldKind::pending && holdStage_.keyCode == keyCode) return;
    cancelPendingHold();
    const uint64_t flag = binding.gesture.flag;
    const bool fn = flag == fnFlag;
    const double seconds = fn ? fnHoldSeconds : holdSeconds;
    HoldStage pending;
    pending.kind = HoldKind::pending;
    pending.keyCode = keyCode;
    // The handlers travel in the stage, so the timer and a cancel use those the press began with,
    // even if the bindings are swapped meanwhile.
    pending.cancelled = binding.holdPendingCancelled;
    pending.action = binding.action;
    pending.interruption = binding.holdInterrupted;
    pending.timer = timer(seconds, false, [keyCode, flag, at, seconds](GlobalKeyMonitor& monitor) {
        monitor.holdTimerFired(keyCode, flag, at, seconds);
    });
    holdStage_ = std::move(pending);
    if (!binding.holdPendingBegan) return;
    // The fn hold takes no longer than prewarmDelay, so its notice goes out at once and is marked
    // as given for cancelPendingHold.
    if (fn) {
        pendingPrewarmFired_ = true;
        queue([began = binding.holdPendingBegan](GlobalKeyMonitor&) { began(); });
        return;
    }
    pendingPrewarm_ = timer(prewarmDelay, false, [began = binding.holdPendingBegan](GlobalKeyMonitor& monitor) {
        if (monitor.holdStage_.kind != HoldKind::pending) return;
        monitor.pendingPrewarm_.cancel();
        monitor.pendingPrewarmFired_ = true;
        began();
    });
}

void GlobalKeyMonitor::holdTimerFired(int64_t keyCode, uint64_t flag, double pressedAt, double seconds) {
    if (holdStage_.kind != HoldKind::pending || holdStage_.keyCode != keyCode) return;
    // For a press at 10.0 with a 0.4 s hold, a timer running at 10.45 is 0.05 s late, over the
    // 0.03 limit, so the key state is checked. At 10.41 it is trusted as it is.
    const double lateness = now() - (pressedAt + seconds);
    // The second half catches a key that was let go and pressed again before the late timer ran:
    // it is down now, but a modifier changed after the original press.
    const bool letGo = KeyTiming::above(lateness, lateTimer) &&
                       (!isKeyDown(flag) || KeyTiming::above(lastModifierChange() - pressedAt, changedAfterPress));
    // Asked only when the key still counts as held, so a late tap is not reported as a blocked
    // hold.
    const bool blocked = !letGo && secureInput_->isBlocking();
    if (letGo || blocked) {
        std::function<void()> cancelled = holdStage_.cancelled;
        holdStage_ = HoldStage{};
        pendingPrewarm_.cancel();
        pendingPrewarmFired_ = false;
        // Called directly and whether or not the notice was given, unlike in cancelPendingHold.
        // The stage is already idle when the handler runs.
        if (cancelled) cancelled();
        if (letGo) {
            keyMonitorLog::debug("key monitor: long press on key " + gestureKeyName(keyCode) + " not started — its timer ran " +
                                 ms(lateness) + " ms late and the key had already been let go (a tap)");
        } else {
            reportSecureInputDrop(true);
        }
        return;
    }
    std::function<void()> action = holdStage_.action;
    // Without an interruption handler interruptEngagedHold does nothing, so other keys do not end
    // an engaged fn hold.
    std::function<void()> interruption = flag == fnFlag ? nullptr : holdStage_.interruption;
    holdStage_ = HoldStage{};
    holdStage_.kind = HoldKind::holding;
    holdStage_.keyCode = keyCode;
    holdStage_.interruption = std::move(interruption);
    pendingPrewarm_.cancel();
    pendingPrewarmFired_ = false;
    // The press now belongs to the hold: its release must not count as a tap, and an earlier
    // double tap must not leave its stop armed.
    stage_ = Stage{};
    stopper_.reset();
    keyMonitorLog::info("key monitor: hold gesture engaged (key " + gestureKeyName(keyCode) + ") — firing");
    if (action) action();
}

void GlobalKeyMonitor::cancelPendingHold() {
    // Cancelled before the stage is tested, because this timer runs while no hold is pending.
    secureBlockedHold_.cancel();
    if (holdStage_.kind != HoldKind::pending) return;
    std::function<void()> cancelled = holdStage_.cancelled;
    holdStage_ = HoldStage{};
    pendingPrewarm_.cancel();
    // The cancelled handler answers holdPendingBegan, so it is queued only if that notice went
    // out. The mark is read before it is cleared for the next press.
    const bool noticeGiven = pendingPrewarmFired_;
    pendingPrewarmFired_ = false;
    if (noticeGiven && cancelled) queue([cancelled](GlobalKeyMonitor&) { cancelled(); });
}

void GlobalKeyMonitor::interruptEngagedHold(const std::string& reason) {
    if (holdStage_.kind != HoldKind::holding || !holdStage_.interruption) return;
    const int64_t key = holdStage_.keyCode;
    // Taking the handler and clearing the stage first makes this run once per hold. The later
    // release finds no engaged hold, so holdEnded is not called.
    std::function<void()> interruption = std::move(holdStage_.interruption);
    holdStage_ = HoldStage{};
    keyMonitorLog::info("key monitor: " + reason + " while the hold key (" + gestureKeyName(key) +
                        ") was down — a shortcut, not a dictation; cancelling the recording");
    queue([interruption](GlobalKeyMonitor&) { interruption(); });
}

// ---- Double tap ----

void GlobalKeyMonitor::handleDoubleTapTransition(const BoundGesture& binding, int64_t keyCode, bool isDown,
                                                 double maxTap, double at) {
    using K = Stage::Kind;
    // The stage goes from firstDown to armed to secondDown and fires on the second release. Down
    // at 1.0, up at 1.1, down at 1.3 and up at 1.4 gives presses of 0.1 s and a gap of 0.2 s, all
    // within 0.35 s, so it fires at 1.4.
    const std::string name = gestureKeyName(keyCode);
    if (isDown) {
        if (KeyTiming::below(at - lastFireTime_, quietAfterFire)) {
            // With the stage idle, the release of this ignored press has no effect either.
            stage_ = Stage{};
            keyMonitorLog::debug("key monitor: double press on key " + name + " ignored — " + ms(at - lastFireTime_) +
                                 " ms after the last one fired");
            return;
        }
        if (stage_.kind == K::armed && stage_.keyCode == keyCode) {
            const double gap = at - stage_.at;
            if (KeyTiming::atMost(gap, secondPressGap)) {
                stage_ = Stage{K::secondDown, keyCode, at};
            } else {
                keyMonitorLog::debug("key monitor: second press on key " + name + " came " + ms(gap) +
                                     " ms after the first — over the 350 ms window, starting over");
                // The late press is not lost: it counts as the first of a new pair.
                stage_ = Stage{K::firstDown, keyCode, at};
            }
            return;
        }
        stage_ = Stage{K::firstDown, keyCode, at};
        return;
    }
    const double held = at - stage_.at;
    const bool sameKey = stage_.keyCode == keyCode;
    if (stage_.kind == K::firstDown && sameKey && KeyTiming::atMost(held, maxTap)) {
        // From here on the time in the stage is that of the release, which the gap is measured
        // from.
        stage_ = Stage{K::armed, keyCode, at};
    } else if (stage_.kind == K::secondDown && sameKey && KeyTiming::atMost(held, maxTap)) {
        stage_ = Stage{};
        lastFireTime_ = at;
        keyMonitorLog::info("key monitor: double-tap gesture completed (key " + name + ") — firing");
        // With no recording running, the same gesture becomes the hands-free stop: one later press
        // repeats its action. The test uses the state before the queued action has run. During a
        // recording the double tap removes the stop instead.
        if (!isRecording_) stopper_ = Stopper{binding.gesture, binding.action};
        else stopper_.reset();
        stopperArmedAt_ = at;
        if (binding.action) queue([action = binding.action](GlobalKeyMonitor&) { action(); });
    } else if (stage_.kind == K::armed && sameKey) {
        // unchanged: the gap runs from the release
    } else if ((stage_.kind == K::firstDown || stage_.kind == K::secondDown) && sameKey) {
        keyMonitorLog::debug("key monitor: press on key " + name + " lasted " + ms(held) + " ms — longer than the " +
                             ms(maxTap) + " ms a press of a double press may last");
        stage_ = Stage{};
    } else {
        stage_ = Stage{};
    }
}

// ---- Hands-free stop ----

void GlobalKeyMonitor::handleStopper(const TapEvent& event, double at) {
    // A stop needs a down at least 0.4 s after the double tap and a release at least 0.01 s later;
    // the action goes out on the release. After a double tap at 5.0, a press at 5.2 is ignored,
    // while one from 5.6 to 5.7 stops.
    const Gesture gesture = stopper_->gesture;
    const int64_t key = event.keyCode;
    const double since = at - stopperArmedAt_;
    const std::string name = gestureKeyName(key);
    if (hasForeignModifier(event.flags, gesture.flag)) {
        // Forgets this press but leaves stopper_ armed, so a later bare press can still stop.
        reset("the flags carry another modifier");
        return;
    }
    if ((event.flags & gesture.flag) == gesture.flag) {
        if (KeyTiming::atLeast(since, earliestStop)) {
            stopPressKey_ = key;
            stopPressDownAt_ = at;
            stage_ = Stage{};
            cancelPendingHold();
        } else {
            keyMonitorLog::info("key monitor: a press of key " + name + " " + ms(since) +
                                " ms after the double press — too soon to be the stop, ignored");
            stopPressKey_.reset();
        }
        return;
    }
    // An empty stopPressKey_ differs from any key, so the release of a press that was not accepted
    // ends here.
    if (stopPressKey_ != key) return;
    stopPressKey_.reset();
    const double held = at - stopPressDownAt_;
    if (KeyTiming::atLeast(held, shortestStop)) {
        // Copied out before stopper_, which owns it, is reset.
        std::function<void()> action = stopper_->action;
        stopper_.reset();
        stage_ = Stage{};
        lastFireTime_ = at;
        keyMonitorLog::info("key monitor: one press of key " + name + " while listening — stopping (held " + ms(held) +
                            " ms, " + ms(since) + " ms after the double press)");
        if (action) queue([action](GlobalKeyMonitor&) { action(); });
    } else {
        keyMonitorLog::info("key monitor: a " + ms(held) + " ms press of key " + name +
                            " while listening — too short to be a finger, ignored");
    }
}

// ---- Dropping the press in progress ----

void GlobalKeyMonitor::reset(const std::optional<std::string>& reason) {
    // Only a press in progress is dropped below: an engaged hold, stopper_ and lastFireTime_ stay.
    // The reason serves the log alone and is skipped when nothing was under way.
    if (reason && (stage_.kind != Stage::Kind::idle || holdStage_.kind == HoldKind::pending))
        keyMonitorLog::debug("key monitor: the press in progress was dropped — " + *reason);
    stage_ = Stage{};
    stopPressKey_.reset();
    cancelPendingHold();
    if (!chord_ || chordState_.state.kind != ModifierChord::State::Kind::pending) return;
    // Read before the state goes idle, since it decides whether the chord's timer and prewarm have
    // to be cancelled.
    const ModifierChord::Press press = chordState_.state.press;
    chordState_.state = ModifierChord::State::idle();
    if (press == ModifierChord::Press::first || press == ModifierChord::Press::second)
        carryOut({ModifierChord::Action::of(ModifierChord::Action::Kind::cancelTimer),
                  ModifierChord::Action::of(ModifierChord::Action::Kind::cancelPrewarm)},
                 now());
}

// ---- Secure keyboard entry ----

void GlobalKeyMonitor::noteGestureBlockedBySecureInput(const TapEvent& event) {
    // A hold binding is preferred; the loop is reached only when the key has none.
    const BoundGesture* binding = holdBinding(event.keyCode);
    if (!binding)
        for (const BoundGesture& bound : gestures_)
            if (bound.gesture.keyCodes.contains(event.keyCode)) {
                binding = &bound;
                break;
            }
    if (!binding) return;
    const uint64_t flag = binding->gesture.flag;
    // Only a bare press going down is noted. Releases and presses with other modifiers report
    // nothing.
    if (hasForeignModifier(event.flags, flag) || (event.flags & flag) != flag) return;
    if (binding->gesture.kind == Gesture::Kind::hold) {
        // The report waits as long as the hold itself would have taken, so a short tap is not
        // reported. The gate is asked again at the end, as secure entry may have been switched off
        // by then.
        secureBlockedHold_ = timer(flag == fnFlag ? fnHoldSeconds : holdSeconds, false, [](GlobalKeyMonitor& monitor) {
            monitor.secureBlockedHold_.cancel();
            if (monitor.secureInput_->isBlocking()) monitor.reportSecureInputDrop(true);
        });
    } else {
        reportSecureInputDrop(false);
    }
}

void GlobalKeyMonitor::reportSecureInputDrop(bool hold) {
    // The gate is asked when the queue runs, not at the press. A double tap reaches at most the
    // log; onSecureInputBlocked is called for holds alone.
    queue([hold](GlobalKeyMonitor& monitor) {
        SecureInputGate::Drop drop =
            monitor.secureInput_->drop(hold ? SecureInputGate::Gesture::hold : SecureInputGate::Gesture::doubleTap);
        if (drop.logLine) keyMonitorLog::info(*drop.logLine);
        if (hold && monitor.onSecureInputBlocked) monitor.onSecureInputBlocked(drop.owner);
    });
}

}  // namespace varnoli
