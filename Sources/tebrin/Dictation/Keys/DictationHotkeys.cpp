// The registered-hotkey half of the dictation hotkeys owner: registration with fallbacks, the
// built-in dictation hotkey, the summary, settings diffs and the hold-to-record latch.
#include "tebrin/Dictation/Keys/DictationHotkeys.h"

#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Settings/LegacyRecordKeys.h"
#include "tebrin/Dictation/Keys/SecureInputGate.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace varnoli {
namespace {

// The shortest hold, in seconds, that still counts as a hold on release. The test in
// hotkeyReleased is inclusive, so exactly 0.4 stops the recording. The log line there spells the
// figure out as text and has to change together with this constant.
constexpr double latchSeconds = 0.4;

bool listed(const auto& names, const std::string& text) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// The five voice-key slots in their fixed order (hold, hands-free, translate, plain, format),
// each as its key setting, a blank and its press; the two voice keys have fixed presses.
std::vector<std::string> slotTriggers(const Config& config) {
    // The press is part of each entry, so configChange sees a difference when a slot keeps its key
    // and only goes from hold to toggle.
    std::vector<std::string> triggers;
    for (RecordSlot slot : allRecordSlots)
        triggers.push_back(RecordSlots::key(slot, config) + " " + std::string(rawValue(RecordSlots::press(slot, config))));
    return triggers;
}

// The hotkey commands in their fixed order, each as its trigger (a gesture name reads as "none").
std::vector<std::string> commandTriggers(const Config& config) {
    std::vector<std::string> triggers;
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases()) triggers.push_back(command.trigger(config));
    return triggers;
}


}  // namespace

std::string_view rawValue(DictationHotkeys::Phase phase) {
    switch (phase) {
    case DictationHotkeys::Phase::idle: return "idle";
    case DictationHotkeys::Phase::recording: return "recording";
    case DictationHotkeys::Phase::processing: return "processing";
    }
    // Reached only for a value outside the enumeration.
    return "idle";
}

DictationHotkeys::DictationHotkeys(GlobalKeyMonitor::Environment environment, std::unique_ptr<SecureInputGate> gate)
    : self_(std::make_shared<DictationHotkeys*>(this)) {
    if (!gate) gate = std::make_unique<SecureInputGate>(SecureInputGate::desktop());
    keyMonitor_ = std::make_unique<GlobalKeyMonitor>(std::move(gate), std::move(environment));
    // The callbacks that are called without a test get a default here, so the object works before
    // the delegate has set them. The ones named on... stay empty and are tested before each call.
    // Setting one of the defaulted ones to an empty function would make its next call throw.
    phase = [] { return Phase::idle; };
    processingStage = [] { return std::nullopt; };
    stickyNoteCount = [] { return 0; };
    commandIsAvailable = [](const HotkeyCommand&) { return true; };
    pressStyle = [](RecordSlot slot) { return RecordSlots::press(slot, Config::reload()); };
    slotMode = [](RecordSlot slot) { return RecordSlots::mode(slot, Config::reload()); };
    isTrusted = [] { return true; };
    frontmostDescription = [] { return std::string("? (no application id)"); };
    // Holds a plain pointer to the key monitor, so a copy of this function must not be called
    // after the owner is gone.
    uptime = [monitor = keyMonitor_.get()] { return monitor->now(); };
}

// Clearing the shared pointer comes first: from then on each closure made by weakly does nothing,
// so whatever the key monitor calls while it is torn down no longer reaches this object.
DictationHotkeys::~DictationHotkeys() {
    *self_ = nullptr;
    keyMonitor_.reset();
}

// The closure holds a weak reference to a small shared cell that contains the owner's address, not
// to the owner itself. It runs the work only if the cell still exists and its pointer is not null.
// The lock keeps the cell alive during the call, but not the owner, so the guard relies on
// everything running on one thread.
std::function<void()> DictationHotkeys::weakly(std::function<void(DictationHotkeys&)> work) {
    return [weak = std::weak_ptr<DictationHotkeys*>(self_), work = std::move(work)] {
        auto self = weak.lock();
        if (self && *self) work(**self);
    };
}

// ---- Registration ----

bool DictationHotkeys::registerSlot(const std::string& trigger, RecordSlot slot) {
    // Only the slot is captured. Its press style and mode are asked for when the key event
    // arrives, so the handlers themselves need no new registration to follow a change of either.
    return HotkeyManager::registerHotkey(trigger, weakly([slot](DictationHotkeys& owner) { owner.hotkeyPressed(slot); }),
                                         weakly([slot](DictationHotkeys& owner) { owner.hotkeyReleased(slot); }));
}

void DictationHotkeys::registerHotkeys(const Config& config) {
    // This comes before the ownership test, so a copy that no longer owns the keyboard also drops
    // what it had registered earlier.
    HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);
    if (!ownsGlobalInput) {
        activeTriggers = triggersWithoutGlobalInput();
        activeCommands.clear();
        return;
    }
    const std::map<RecordSlot, RecordSlot> shadowed = HotkeyConflicts::shadowedSlots(config);
    std::map<RecordSlot, std::string> active;
    // Collects the parsed form of what was really registered, fallbacks included.
    // registerLegacyTrigger compares against it at the end, so each successful registration below
    // has to be claimed.
    std::vector<HotkeyManager::Spec> claimed;
    bool failed = false;
    const Config defaults;
    auto claim = [&](const std::string& trigger) {
        if (auto spec = HotkeyManager::parseQuietly(trigger)) claimed.push_back(*spec);
    };
    // A fallback is of no use when it is the trigger that has just failed, when it is "none", or
    // when it is a gesture key, which is the key monitor's to watch and not the hotkey manager's.
    auto noFallback = [](const std::string& fallback, const std::string& trigger) {
        return fallback == trigger || fallback == "none" || listed(Config::singleKeys, fallback);
    };

    for (RecordSlot slot : allRecordSlots) {
        const std::string& key = RecordSlots::key(slot, config);
        const std::string slotName(rawValue(slot));
        // The order of these cases matters. "none", gesture keys and the chord are only noted,
        // since they are not registered as hotkeys. A slot that repeats another's combination is
        // then turned away before any registration, so it ends with no trigger and does not move
        // to its fallback.
        if (key == "none") {
            active[slot] = "none";
        } else if (listed(Config::singleKeys, key)) {
            active[slot] = key + ":" + std::string(rawValue(RecordSlots::press(slot, config)));
        } else if (listed(Config::chordKeys, key)) {
            active[slot] = key;
        } else if (auto keeper = shadowed.find(slot); keeper != shadowed.end()) {
            logWarning("hotkey '" + key + "' for " + slotName + " is already registered for " +
                       std::string(rawValue(keeper->second)) + " — " + slotName + " is left with no trigger");
            active[slot] = "none";
        } else if (registerSlot(key, slot)) {
            active[slot] = key;
            claim(key);
        } else {
            const std::string& fallback = RecordSlots::key(slot, defaults);
            active[slot] = key;
            if (noFallback(fallback, key)) {
                failed = true;
                continue;
            }
            logWarning("falling back to the built-in hotkey '" + fallback + "'");
            if (registerSlot(fallback, slot)) {
                active[slot] = fallback;
                claim(fallback);
            } else {
                failed = true;
            }
        }
    }
    activeTriggers = active;

    const std::map<std::string, std::string> shadowedCommands = HotkeyConflicts::shadowedActions(config);
    activeCommands.clear();
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases()) {
        const std::string trigger = command.trigger(config);
        // Such a command gets no entry in activeCommands and no log line.
        if (trigger == "none") continue;
        if (!commandIsAvailable(command)) {
            logInfo("hotkey '" + trigger + "' for " + command.label + " is not registered — this app has no handler for it");
            continue;
        }
        if (auto keeper = shadowedCommands.find(command.label); keeper != shadowedCommands.end()) {
            logWarning("hotkey '" + trigger + "' for " + command.label + " is already taken by " + keeper->second + " — " +
                       command.label + " is left with no trigger");
            continue;
        }
        // The command is captured by value because the closure outlives the loop. The same closure
        // is passed again if the fallback is tried.
        auto press = weakly([command](DictationHotkeys& owner) {
            if (owner.onCommand) owner.onCommand(command);
        });
        // Commands act on the press alone, so the release handler is empty.
        if (HotkeyManager::registerHotkey(trigger, press, [] {})) {
            claim(trigger);
            activeCommands[command.label] = trigger;
            continue;
        }
        const std::string fallback = command.defaultTrigger();
        if (noFallback(fallback, trigger)) {
            failed = true;
            continue;
        }
        logWarning("falling back to the built-in hotkey '" + fallback + "'");
        if (HotkeyManager::registerHotkey(fallback, press, [] {})) {
            claim(fallback);
            activeCommands[command.label] = fallback;
        } else {
            failed = true;
        }
    }

    // Runs last, when the claimed list is complete. The result has three values: true for
    // registered, false for a failure, and empty when there was nothing to register. Only false
    // joins the flash, and several failures still make one flash.
    std::optional<bool> builtIn = registerLegacyTrigger(claimed);
    if ((failed || builtIn == false) && onFlash) onFlash(L10n::localized("dictation.hotkey.registrationFailed"), 4);
    if (onRegistered) onRegistered(config);
}

std::optional<bool> DictationHotkeys::registerLegacyTrigger(const std::vector<HotkeyManager::Spec>& claimed) {
    if (!legacyFastTrigger) return std::nullopt;
    const std::string& text = *legacyFastTrigger;
    auto spec = HotkeyManager::parseQuietly(text);
    if (!spec) {
        appLog().log(LogLevel::error, "the built-in dictation hotkey '" + text + "' cannot be parsed");
        return false;
    }
    // Example: if a command was registered with the same combination, the spec is found here and
    // the result is empty, so the command keeps the keys and no failure is flashed.
    if (std::ranges::find(claimed, *spec) != claimed.end()) {
        logInfo("the built-in dictation hotkey '" + text + "' is already a configured trigger — not registering it twice");
        return std::nullopt;
    }
    return HotkeyManager::registerHotkey(text, weakly([](DictationHotkeys& owner) {
                                             if (owner.onMode) owner.onMode(DictationMode::fast, true);
                                         }),
                                         [] {});
}

std::map<RecordSlot, std::string> DictationHotkeys::triggersWithoutGlobalInput() {
    std::map<RecordSlot, std::string> triggers;
    // Each slot gets an entry, so the summary prints "none" for it and not a blank.
    for (RecordSlot slot : allRecordSlots) triggers[slot] = "none";
    return triggers;
}

// Writes slot=trigger pairs in slot order, parted by blanks. A slot with no entry, as before the
// first registration, prints nothing after its equals sign.
std::string DictationHotkeys::summary() const {
    std::string text;
    for (RecordSlot slot : allRecordSlots) {
        auto entry = activeTriggers.find(slot);
        text += (text.empty() ? "" : " ") + std::string(rawValue(slot)) + "=" +
                (entry == activeTriggers.end() ? std::string() : entry->second);
    }
    if (legacyFastTrigger) text += " built-in=" + *legacyFastTrigger;
    text += std::string(" tap=") + (keyMonitorActive ? "active" : "off");
    return text;
}

DictationHotkeys::ConfigChange DictationHotkeys::configChange(const Config& from, const Config& to) {
    return {
        .triggersChanged = slotTriggers(from) != slotTriggers(to),
        .actionTriggersChanged = commandTriggers(from) != commandTriggers(to),
        .listeningKeysChanged = from.enterCommit != to.enterCommit || from.escCancel != to.escCancel,
    };
}

// ---- Presses of registered slots and the latch ----

void DictationHotkeys::hotkeyPressed(RecordSlot slot) {
    const DictationMode mode = slotMode(slot);
    // A toggle slot does all its work on the press; hotkeyReleased returns at once for it.
    if (pressStyle(slot) == RecordPress::toggle) {
        if (onMode) onMode(mode, true);
        return;
    }
    // The time is noted only when the press finds the dictation idle, so a press during a running
    // recording leaves its release nothing to act on. It must come before onMode, which may change
    // the phase.
    if (phase() == Phase::idle) pushToTalkPressedAt = uptime();
    if (onMode) onMode(mode, false);
}

void DictationHotkeys::hotkeyReleased(RecordSlot slot) {
    if (pressStyle(slot) == RecordPress::toggle) return;
    if (!pushToTalkPressedAt) return;
    // Taking the time empties the field even if the phase test below returns, so one press is used
    // by one release at most.
    const double pressedAt = *std::exchange(pushToTalkPressedAt, std::nullopt);
    if (phase() != Phase::recording) return;
    const double held = uptime() - pressedAt;
    // Example: pressed at 10.0 and released at 10.5, the hold is 0.5 and the recording stops.
    // Released at 10.25, the hold is 0.25, so the recording goes on and is latched.
    if (held >= latchSeconds) {
        if (onStopAndProcess) onStopAndProcess();
        return;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", held);
    // The figure is rounded to two places, so a hold of 0.398 is logged as 0.40s and yet latches.
    logInfo(std::string("hold to record: held ") + seconds + "s, under 0.4s — latching, press again to stop");
    if (onFlash) onFlash(L10n::localized("dictation.status.listening"), 3);
    if (onLatched) onLatched();
}

}  // namespace varnoli
