/*
 * Turns control requests, their outcomes and the trigger settings into plain text for an outside
 * caller. The labels add the mode in brackets only where the mode means something. triggersOf()
 * gathers the settings and the registration's report into one map, and triggerFields() flattens
 * such a map into name and value pairs.
 */
#include "tebrin/Dictation/Common/ControlOutcome.h"

#include "tebrin/Settings/Config.h"

namespace varnoli {

std::string ControlOutcome::label() const {
    // Used for exactly the kinds that hasMode() accepts. That test relies on enum order, so a new
    // kind that carries a mode must be placed among the first four and labelled through this
    // helper.
    auto withMode = [&](const char* name) { return std::string(name) + "(" + std::string(rawValue(mode)) + ")"; };
    switch (kind) {
    case Kind::started: return withMode("started");
    case Kind::stopped: return withMode("stopped");
    case Kind::alreadyRecording: return withMode("already_recording");
    case Kind::busyProcessing: return withMode("busy_processing");
    case Kind::cancelledRecording: return "cancelled_recording";
    case Kind::cancelledProcessing: return "cancelled_processing";
    case Kind::ownWindowFocused: return "own_window_focused";
    case Kind::notRecording: return "not_recording";
    case Kind::nothingToCancel: return "nothing_to_cancel";
    case Kind::noAudio: return "no_audio";
    case Kind::recorderFailed: return "recorder_failed";
    case Kind::microphonePending: return "microphone_pending";
    case Kind::microphoneDenied: return "microphone_denied";
    }
    return "not_recording";
}

std::string ControlAction::label() const {
    switch (kind) {
    case Kind::record: return "record(" + std::string(rawValue(mode)) + ")";
    case Kind::stop: return "stop";
    case Kind::cancel: return "cancel";
    }
    return "stop";
}

std::vector<std::pair<std::string, std::string>> ControlState::triggerFields() const {
    std::vector<std::pair<std::string, std::string>> fields{{"dictation_finish", dictationFinish}};
    // Walking the fixed slot list, not the map, sets the output order. A slot missing from the map
    // adds no fields at all.
    for (RecordSlot slot : allRecordSlots) {
        auto trigger = triggers.find(slot);
        if (trigger == triggers.end()) continue;
        const std::string name(rawValue(slot));
        fields.emplace_back("trigger_" + name, trigger->second.configured);
        if (RecordSlots::hasOwnPress(slot)) fields.emplace_back("trigger_" + name + "_press", trigger->second.press);
        fields.emplace_back("active_trigger_" + name, trigger->second.active);
    }
    return fields;
}

std::map<RecordSlot, ControlState::Trigger> ControlState::triggersOf(
    const Config& config, const std::map<RecordSlot, std::string>& activeTriggers) {
    // Every slot gets an entry, even when nothing was registered for it, so triggerFields() skips
    // none of a map built here.
    std::map<RecordSlot, Trigger> triggers;
    for (RecordSlot slot : allRecordSlots) {
        auto active = activeTriggers.find(slot);
        triggers[slot] = {RecordSlots::key(slot, config), std::string(rawValue(RecordSlots::press(slot, config))),
                          active == activeTriggers.end() ? std::string() : active->second};
    }
    return triggers;
}

}  // namespace varnoli
