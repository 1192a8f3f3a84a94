#include "tebrin/Dictation/Keys/DictationHotkeys.h"

#include "tebrin/Dictation/Keys/LegacyRecordKeys.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <string>
#include <vector>

namespace varnoli {
namespace {

// The five voice-key slots in their fixed order (hold, hands-free, translate, plain, format),
// each as its key setting, a blank and its press; the two voice keys have fixed presses.
std::vector<std::string> slotTriggers(const Config& config) {
    auto slot = [](const std::string& key, RecordPress press) { return key + " " + std::string(rawValue(press)); };
    return {
        slot(config.voiceKeyHold, RecordPress::hold),         slot(config.voiceKeyHandsfree, RecordPress::toggle),
        slot(config.hotkeyTranslate, config.pressTranslate),  slot(config.voicePlainKey, config.voicePlainPress),
        slot(config.voiceFormatKey, config.voiceFormatPress),
    };
}

// A command is started only by a key combination: a stored gesture key or chord name, old or
// current, reads as "none".
std::string commandTrigger(const std::string& stored) {
    auto listed = [&](const auto& names) { return std::find(names.begin(), names.end(), stored) != names.end(); };
    if (listed(Config::singleKeys) || listed(Config::chordKeys) || LegacyRecordKeys::gestureNames().contains(stored))
        return "none";
    return stored;
}

// The hotkey commands in their fixed order: add a word, open the dictionary, keep as a sticky
// note, paste the last dictation, edit the selection.
std::vector<std::string> commandTriggers(const Config& config) {
    return {
        commandTrigger(config.hotkeyAddWord),       commandTrigger(config.hotkeyOpenDictionary),
        commandTrigger(config.hotkeySticky),        commandTrigger(config.hotkeyPasteLast),
        commandTrigger(config.hotkeyEditSelection),
    };
}

}  // namespace

DictationHotkeys::ConfigChange DictationHotkeys::configChange(const Config& from, const Config& to) {
    return {
        .triggersChanged = slotTriggers(from) != slotTriggers(to),
        .actionTriggersChanged = commandTriggers(from) != commandTriggers(to),
        .listeningKeysChanged = from.enterCommit != to.enterCommit || from.escCancel != to.escCancel,
    };
}

}  // namespace varnoli
