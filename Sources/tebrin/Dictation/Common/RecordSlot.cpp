/*
 * Ties each dictation slot to the Config member that holds its trigger, and from there to its
 * press, its mode and its names. The lookups keep no state: they read the Config they are given at
 * each call, so a changed setting counts from the next call on. gestureID() builds on key() and
 * press(), and suggestedCombination() on key() with default settings. The switches have no default
 * branch; the return after each one covers a value outside the enumeration.
 */
#include "tebrin/Dictation/Common/RecordSlot.h"

#include "TebrinAPI/Foundations/RawValue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

bool isGestureKey(std::string_view key) {
    return std::find(Config::singleKeys.begin(), Config::singleKeys.end(), key) != Config::singleKeys.end();
}

// Gives a pointer to member rather than a value, so the const and the mutable key() share one
// mapping and cannot drift apart.
std::string Config::*keySetting(RecordSlot slot) {
    switch (slot) {
    case RecordSlot::voiceHold: return &Config::voiceKeyHold;
    case RecordSlot::voiceHandsfree: return &Config::voiceKeyHandsfree;
    case RecordSlot::translate: return &Config::hotkeyTranslate;
    case RecordSlot::voicePlain: return &Config::voicePlainKey;
    case RecordSlot::voiceFormat: return &Config::voiceFormatKey;
    }
    return &Config::voiceKeyHold;
}

}  // namespace

std::string_view rawValue(RecordSlot slot) {
    switch (slot) {
    case RecordSlot::voiceHold: return "voice_hold";
    case RecordSlot::voiceHandsfree: return "voice_handsfree";
    case RecordSlot::translate: return "translate";
    case RecordSlot::voicePlain: return "voice_plain";
    case RecordSlot::voiceFormat: return "voice_format";
    }
    return "voice_hold";
}

std::optional<RecordSlot> parseRecordSlot(std::string_view raw) { return parseRawValue(allRecordSlots, raw); }

// Both overloads return a reference into the caller's Config: it lasts no longer than that object,
// and writing through the second one changes the setting in place.
const std::string& RecordSlots::key(RecordSlot slot, const Config& config) { return config.*keySetting(slot); }
std::string& RecordSlots::key(RecordSlot slot, Config& config) { return config.*keySetting(slot); }

RecordPress RecordSlots::press(RecordSlot slot, const Config& config) {
    switch (slot) {
    case RecordSlot::voiceHold: return RecordPress::hold;
    case RecordSlot::voiceHandsfree: return RecordPress::toggle;
    case RecordSlot::translate: return config.pressTranslate;
    case RecordSlot::voicePlain: return config.voicePlainPress;
    case RecordSlot::voiceFormat: return config.voiceFormatPress;
    }
    return RecordPress::toggle;
}

DictationMode RecordSlots::mode(RecordSlot slot, const Config& config) {
    switch (slot) {
    case RecordSlot::voiceHold:
    case RecordSlot::voiceHandsfree:
        // The two voice keys share one setting: plain gives fast, any other finish gives format.
        return config.dictationFinish == DictationFinish::plain ? DictationMode::fast : DictationMode::format;
    case RecordSlot::translate: return DictationMode::translate;
    case RecordSlot::voicePlain: return DictationMode::fast;
    case RecordSlot::voiceFormat: return DictationMode::format;
    }
    return DictationMode::fast;
}

bool RecordSlots::hasOwnPress(RecordSlot slot) {
    return slot != RecordSlot::voiceHold && slot != RecordSlot::voiceHandsfree;
}

// With translate on "fn" and pressTranslate set to toggle this gives "fn:toggle". Two slots with
// the same key and the same press get the same ID.
std::optional<std::string> RecordSlots::gestureID(RecordSlot slot, const Config& config) {
    const std::string& setting = key(slot, config);
    if (!isGestureKey(setting)) return std::nullopt;
    return setting + ":" + std::string(rawValue(press(slot, config)));
}

std::string_view RecordSlots::labelKey(RecordSlot slot) {
    switch (slot) {
    case RecordSlot::voiceHold: return "dictation.slot.voiceHold";
    case RecordSlot::voiceHandsfree: return "dictation.slot.voiceHandsfree";
    case RecordSlot::translate: return "dictation.slot.translate";
    case RecordSlot::voicePlain: return "dictation.slot.voicePlain";
    case RecordSlot::voiceFormat: return "dictation.slot.voiceFormat";
    }
    return "dictation.slot.voiceHold";
}

std::string RecordSlots::localizedLabel(RecordSlot slot) { return L10n::localized(labelKey(slot)); }

std::string RecordSlots::suggestedCombination(RecordSlot slot) {
    // A fresh Config supplies the default, not the user's present setting. The string is copied
    // because key() returns a reference into that temporary, which is gone after this statement.
    const std::string setting = key(slot, Config());
    return setting == "none" || isGestureKey(setting) ? std::string("ctrl+alt+z") : setting;
}

}  // namespace varnoli
