// The key-monitor half of the dictation hotkeys owner: gesture bindings and their claims, the
// chord, the Return and Escape keys, Ctrl+C over sticky notes, the key-monitor setting and the
// recording state.
#include "tebrin/Dictation/Keys/DictationHotkeys.h"

#include "tebrin/Dictation/Keys/KeyMonitorLog.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace varnoli {
namespace {

// A key setting that names one modifier key pressed alone (a gesture key), or the chord.
bool isSingleKey(const std::string& key) {
    return std::find(Config::singleKeys.begin(), Config::singleKeys.end(), key) != Config::singleKeys.end();
}
bool isChordKey(const std::string& key) {
    return std::find(Config::chordKeys.begin(), Config::chordKeys.end(), key) != Config::chordKeys.end();
}

// "key:hold" or "key:toggle" for a slot on a gesture key; the key setting itself otherwise.
std::string slotID(RecordSlot slot, const Config& config) {
    const std::string& key = RecordSlots::key(slot, config);
    // The press is left out for other keys, so going from hold to toggle on a registered
    // combination does not change the watched keys and causes no new tap.
    if (!isSingleKey(key)) return key;
    return key + ":" + std::string(rawValue(RecordSlots::press(slot, config)));
}

}  // namespace

// ---- Bindings ----

std::vector<RecordSlot> DictationHotkeys::gestureBindings(const Config& config) {
    std::vector<RecordSlot> bound;
    // A claim is a key code together with whether it is held. One key can therefore serve one slot
    // by holding and another by toggling, but not two slots in the same way.
    std::set<GlobalKeyMonitor::Gesture::Claim> claimed;
    for (RecordSlot slot : allRecordSlots) {
        const std::string id = slotID(slot, config);
        std::optional<std::vector<GlobalKeyMonitor::Gesture::Claim>> claims;
        // Accepts exactly one colon. An id without one, such as a registered combination, leaves
        // the claims empty and is not bound.
        if (size_t colon = id.find(':'); colon != std::string::npos && id.find(':', colon + 1) == std::string::npos) {
            const std::string key = id.substr(0, colon), press = id.substr(colon + 1);
            auto keys = GlobalKeyMonitor::Gesture::keys(key);
            if (isSingleKey(key) && (press == "hold" || press == "toggle") && keys) {
                claims.emplace();
                // A key name can stand for several key codes, and each becomes a claim of its own.
                for (int64_t code : keys->first) claims->push_back({code, press == "hold"});
            }
        }
        // One code already taken in the same way is enough to refuse the whole slot.
        const bool free = claims && std::ranges::none_of(*claims, [&](const auto& claim) { return claimed.contains(claim); });
        if (free) {
            bound.push_back(slot);
            // Claims are stored only for an accepted slot, so a refused one does not block the
            // slots after it.
            claimed.insert(claims->begin(), claims->end());
        } else if (Config::parseGestureID(id)) {
            // Only an id that parses as a gesture is reported; the rest are passed over without a
            // line.
            appLog().log(LogLevel::error, "two hotkeys use the same gesture key ('" + id + "') — ignoring it for " +
                                              std::string(rawValue(slot)));
        }
    }
    return bound;
}

std::vector<GlobalKeyMonitor::BoundGesture> DictationHotkeys::boundGestures(const Config& config) {
    std::vector<GlobalKeyMonitor::BoundGesture> gestures;
    for (RecordSlot slot : gestureBindings(config)) {
        const std::string& key = RecordSlots::key(slot, config);
        const RecordPress press = RecordSlots::press(slot, config);
        auto gesture = GlobalKeyMonitor::Gesture::named(key + ":" + std::string(rawValue(press)));
        if (!gesture) continue;
        // The callbacks start empty. A toggle gesture fills in only the action, while a hold
        // gesture fills in all five.
        GlobalKeyMonitor::BoundGesture bound{*gesture, {}, {}, {}, {}, {}};
        if (press == RecordPress::toggle) {
            bound.action = weakly([slot](DictationHotkeys& owner) {
                if (owner.onMode) owner.onMode(owner.slotMode(slot), true);
            });
        } else {
            bound.action = weakly([slot](DictationHotkeys& owner) { owner.holdBegan(slot); });
            bound.holdEnded = weakly([](DictationHotkeys& owner) {
                // holdBegan sets this flag only when the hold started from idle. Letting go after
                // a hold that began during a running recording therefore does not stop that
                // recording.
                if (!owner.holdGestureActive) return;
                // Cleared before the phase is looked at, so the flag does not linger when the
                // recording has already ended some other way.
                owner.holdGestureActive = false;
                if (owner.phase() == Phase::recording && owner.onStopAndProcess) owner.onStopAndProcess();
            });
            bound.holdPendingBegan = weakly([](DictationHotkeys& owner) {
                if (owner.onHoldPendingBegan) owner.onHoldPendingBegan();
            });
            bound.holdPendingCancelled = weakly([](DictationHotkeys& owner) {
                if (owner.onHoldPendingCancelled) owner.onHoldPendingCancelled();
            });
            bound.holdInterrupted = weakly([](DictationHotkeys& owner) {
                // Once an interruption has cleared the flag, a later end of the same hold finds it
                // unset, so a cancelled recording is not also processed.
                if (!owner.holdGestureActive) return;
                owner.holdGestureActive = false;
                if (owner.phase() != Phase::recording) return;
                keyMonitorLog::info("hold to record: another key or a click arrived — cancelling");
                if (owner.onCancel) owner.onCancel();
            });
        }
        gestures.push_back(std::move(bound));
    }
    return gestures;
}

void DictationHotkeys::holdBegan(RecordSlot slot) {
    // The phase has to be read before onMode runs, since onMode may start the recording and the
    // phase would then no longer be idle.
    holdGestureActive = phase() == Phase::idle;
    if (onMode) onMode(slotMode(slot), false);
}

std::optional<RecordSlot> DictationHotkeys::chordSlot(const Config& config) {
    // If several slots are set to the chord, the first in slot order gets it.
    for (RecordSlot slot : allRecordSlots)
        if (RecordSlots::key(slot, config) == "fn_shift_left") return slot;
    return std::nullopt;
}

// Carries out what the chord asks for. Its holds go through holdBegan and share holdGestureActive
// with the single-key holds, so the same rule applies: only a hold that started from idle may
// finish or cancel the recording.
void DictationHotkeys::chordPerformed(ModifierChord::Action action, RecordSlot slot) {
    using Kind = ModifierChord::Action::Kind;
    switch (action.kind) {
    case Kind::prewarm:
        if (onHoldPendingBegan) onHoldPendingBegan();
        break;
    case Kind::cancelPrewarm:
        if (onHoldPendingCancelled) onHoldPendingCancelled();
        break;
    case Kind::startHold: holdBegan(slot); break;
    case Kind::startHandsFree:
        if (onMode) onMode(slotMode(slot), true);
        break;
    case Kind::finishHold:
        if (!holdGestureActive) break;
        holdGestureActive = false;
        if (phase() == Phase::recording && onStopAndProcess) onStopAndProcess();
        break;
    case Kind::cancelHold:
        if (!holdGestureActive) break;
        holdGestureActive = false;
        if (phase() != Phase::recording) break;
        keyMonitorLog::info("hold to record: another key or a click arrived — cancelling");
        if (onCancel) onCancel();
        break;
    case Kind::stopRecording:
        // Does not look at the hold flag, so it also stops a recording that was started
        // hands-free.
        if (phase() == Phase::recording && onStopAndProcess) onStopAndProcess();
        break;
    case Kind::retarget:
        // Changes the mode of a running recording only while a hold that started it is still
        // active.
        if (holdGestureActive && phase() == Phase::recording && onRetarget) onRetarget(slotMode(slot));
        break;
    // These kinds need nothing from the owner. They are listed by name and not under a default, so
    // a compiler that warns about unhandled enumerators points here when a kind is added.
    case Kind::armTimer:
    case Kind::takeOverFnHold:
    case Kind::cancelTimer:
    case Kind::awaitSecondPress:
    case Kind::ignoredPress: break;
    }
}

// One slot on a gesture key or the chord is enough, whatever the Return and Escape settings say.
// With only registered combinations, those two settings decide.
bool DictationHotkeys::listeningKeysWanted(const Config& config) {
    for (RecordSlot slot : allRecordSlots) {
        const std::string& key = RecordSlots::key(slot, config);
        if (isSingleKey(key) || isChordKey(key)) return true;
    }
    return config.enterCommit || config.escCancel;
}

bool DictationHotkeys::stickyCopyWanted(const Config& config, int noteCount) {
    const std::string mode = Config::normalizeStickyMode(config.stickyMode);
    // In any other mode the number of notes decides: with 0 notes the answer is false, with 1 it
    // is true.
    return mode == "auto" || mode == "always" || noteCount > 0;
}

std::vector<std::string> DictationHotkeys::watchedKeys(const Config& config) {
    std::vector<std::string> keys;
    for (RecordSlot slot : allRecordSlots) keys.push_back(slotID(slot, config));
    // Both settings add an entry even when off, so the list keeps its length and switching one
    // shows up as a difference from tapKeys_.
    keys.push_back(config.enterCommit ? "return:commit" : "return:off");
    keys.push_back(config.escCancel ? "escape:cancel" : "escape:off");
    return keys;
}

// ---- The key-monitor setting ----

void DictationHotkeys::applyKeyMonitorSetting(const Config& config, bool force, bool announceFailure) {
    GlobalKeyMonitor& monitor = *keyMonitor_;
    // The gestures, the chord and the two key settings are handed over before the early returns
    // below, so they reach the monitor even when its tap is left as it is.
    monitor.setGestures(boundGestures(config));
    if (auto slot = chordSlot(config)) {
        // Written out by hand because weakly only makes closures without arguments; the liveness
        // test is the same.
        monitor.setChord(GlobalKeyMonitor::BoundChord{[weak = std::weak_ptr<DictationHotkeys*>(self_), slot = *slot](
                                                          ModifierChord::Action action) {
            auto self = weak.lock();
            if (self && *self) (*self)->chordPerformed(action, slot);
        }});
    } else {
        monitor.setChord(std::nullopt);
        monitor.clearChord();
    }
    monitor.enterCommitEnabled = config.enterCommit;
    monitor.refreshArmed();
    monitor.escCancelEnabled = config.escCancel;
    monitor.refreshArmed();

    const int count = stickyNoteCount();
    // The tap is stopped when this copy does not own the keyboard or when nothing needs it,
    // neither the listening keys nor copying from sticky notes.
    if (!ownsGlobalInput || !(listeningKeysWanted(config) || stickyCopyWanted(config, count))) {
        monitor.stop();
        keyMonitorActive = false;
        return;
    }
    if (holdsKeyMonitorUntilTrusted) {
        if (!isTrusted()) {
            monitor.stop();
            keyMonitorActive = false;
            // Waiting for the grant does not count as a failed start. With the flag cleared, the
            // first apply after the grant can start the tap even if it is not forced.
            keyMonitorStartFailed = false;
            if (force)
                keyMonitorLog::info("key monitor: waiting for the Accessibility grant from the setup assistant before creating the "
                     "event tap");
            return;
        }
        // Dropped at the first apply that finds the grant, so later applies no longer ask
        // isTrusted unless the flag is set again from outside.
        holdsKeyMonitorUntilTrusted = false;
        if (!monitor.hasTap()) keyMonitorLog::info("key monitor: Accessibility granted — creating the event tap");
    }
    // The gestures, the chord and the Return and Escape settings reach a running tap without a
    // new one: the setup assistant forces an apply at every change of its facts, and a tap made
    // afresh each time only filled the log. A forced apply makes a new tap when the watched keys
    // changed, and tries again after a failed start or a tap that was given up.
    const std::vector<std::string> keys = watchedKeys(config);
    // Example: a slot goes from hold to toggle on its gesture key. An unforced apply keeps the
    // tap; a forced one finds the lists different and goes on to stop and restart it.
    if (monitor.hasTap() && !(force && keys != tapKeys_)) {
        keyMonitorActive = true;
        return;
    }
    // From here on there is either no tap, or a forced apply with changed keys. An unforced apply
    // does not repeat a start that has failed, so frequent applies do not try it again each time.
    if (force) {
        keyMonitorStartFailed = false;
        monitor.stop();
    } else if (keyMonitorStartFailed) {
        return;
    }
    // The callbacks are set before the start, so the first key event already finds its handlers.
    wireKeyMonitorCallbacks();
    keyMonitorActive = monitor.start(false);
    keyMonitorStartFailed = !keyMonitorActive;
    // Left empty after a failed start, as there is then no tap that the keys could belong to.
    tapKeys_ = keyMonitorActive ? keys : std::vector<std::string>{};
    // The dictation may already be recording or processing when a tap is made, so its state is
    // passed on at once and not at the next change.
    syncRecordingState();
    monitor.ownUIActive = ownUIActive;
    monitor.refreshArmed();
    if (!keyMonitorActive && announceFailure && onFlash)
        onFlash(L10n::localized("dictation.hotkey.accessibilityNeeded"), 6);
}

void DictationHotkeys::wireKeyMonitorCallbacks() {
    GlobalKeyMonitor& monitor = *keyMonitor_;
    monitor.onCommitKey = weakly([](DictationHotkeys& owner) { owner.commitKey(); });
    monitor.onCancelKey = weakly([](DictationHotkeys& owner) { owner.cancelKey(); });
    // Returns a result, which weakly cannot do. It is false when the owner is gone or no copy
    // handler is set.
    monitor.onCopyKey = [weak = std::weak_ptr<DictationHotkeys*>(self_)] {
        auto self = weak.lock();
        return self && *self && (*self)->onCopyKey && (*self)->onCopyKey();
    };
    monitor.onSecureInputBlocked = [weak = std::weak_ptr<DictationHotkeys*>(self_)](const SecureInputOwner& owner) {
        auto self = weak.lock();
        if (self && *self && (*self)->onSecureInputBlocked) (*self)->onSecureInputBlocked(owner);
    };
    monitor.onDeactivated = weakly([](DictationHotkeys& owner) {
        owner.keyMonitorActive = false;
        if (owner.onDeactivated) owner.onDeactivated();
    });
    // The phase may have changed while the tap was down, so the state is sent again. Clearing the
    // failure flag lets a later unforced apply start a tap if there is none.
    monitor.onRecovered = weakly([](DictationHotkeys& owner) {
        owner.keyMonitorActive = true;
        owner.keyMonitorStartFailed = false;
        owner.syncRecordingState();
    });
}

void DictationHotkeys::commitKey() {
    // Return means something here only while recording; in the other phases the key is ignored
    // without a log line.
    if (phase() != Phase::recording) return;
    keyMonitorLog::info(KeyNames::key(36) + " commit key -> stopAndProcess (frontmost=" + frontmostDescription() + ")");
    if (onStopAndProcess) onStopAndProcess();
}

void DictationHotkeys::cancelKey() {
    // Escape does nothing when idle and cancels in both other phases. While processing, it also
    // logs how long the cancel took.
    const Phase now = phase();
    if (now == Phase::idle) return;
    if (now == Phase::recording) {
        keyMonitorLog::info(KeyNames::key(53) + " cancel key -> cancel (frontmost=" + frontmostDescription() + ")");
        if (onCancel) onCancel();
        return;
    }
    // Read before onCancel, which may change the stage, so both log lines name the one the key
    // arrived in.
    const std::string stage = processingStage().value_or("unknown");
    keyMonitorLog::info(KeyNames::key(53) + " cancel key -> cancel (phase=processing, stage=" + stage + ", frontmost=" + frontmostDescription() + ")");
    if (onCancel) onCancel();
    const double pressedAt = keyMonitor_->lastCancelKeyUptime();
    // Taken after onCancel has returned, so it includes the time the cancel itself needed.
    // Example: a key at 12.000 and a clock now at 12.035 give 35. Without a recorded key time the
    // result is -1. The uptime function must use the same clock as the key monitor, or the
    // difference means nothing.
    const int64_t ms = pressedAt > 0 ? std::llround((uptime() - pressedAt) * 1000) : -1;
    keyMonitorLog::info(KeyNames::key(53) + " cancel key: phase=" + (phase() != Phase::idle ? "still busy" : "idle") + " " +
         std::to_string(ms) + " ms after the key (stage=" + stage + ")");
}

void DictationHotkeys::syncRecordingState() {
    // Read once, so both flags come from the same phase: at most one of them is true, and when
    // idle both are false.
    const Phase now = phase();
    GlobalKeyMonitor& monitor = *keyMonitor_;
    monitor.setRecording(now == Phase::recording);
    monitor.setProcessing(now == Phase::processing);
}

}  // namespace varnoli
