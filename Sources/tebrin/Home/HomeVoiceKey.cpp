/*
 * Turns the voice key settings into the key faces, text and gesture to show. The Config overload
 * chooses the slot, hold before hands-free, and hands its spec to the other overload, which builds
 * the faces from a single key or from a parsed combination. A default HomeVoiceKey comes back when
 * neither slot can be used or the spec does not parse.
 */
#include "tebrin/Home/HomeVoiceKey.h"

#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

bool isSingleKey(const std::string& spec) {
    return std::find(Config::singleKeys.begin(), Config::singleKeys.end(), spec) != Config::singleKeys.end();
}

}  // namespace

HomeVoiceKey::Modifier HomeVoiceKey::modifier(const std::string& name) {
    // This keyboard's names for the stored modifiers: Command is Ctrl, Option Alt, Control Super.
    if (name == "control") return {"", "super"};
    if (name == "option") return {"", "alt"};
    if (name == "shift") return {"⇧", "shift"};
    return {"", "ctrl"};
}

HomeVoiceKey HomeVoiceKey::make(const std::string& spec, std::optional<Gesture> gesture) {
    if (isSingleKey(spec)) {
        // fn has a face type of its own because modifier() would take it for command and return
        // "ctrl".
        if (spec == "fn") return {{Fn{}}, Config::singleKeyGlyph(spec), gesture};
        return {{modifier(spec)}, Config::singleKeyGlyph(spec), gesture};
    }
    const std::optional<HotkeyManager::Spec> parsed = HotkeyManager::parseQuietly(spec);
    if (!parsed) return {};
    HomeVoiceKey key{{}, HotkeyManager::displayString(spec), gesture};
    // The faces follow this order, not that of the spec: command and shift with a letter give
    // shift, ctrl, then the letter.
    const std::pair<uint32_t, const char*> order[] = {
        {KeyNames::control, "control"}, {KeyNames::option, "option"}, {KeyNames::shift, "shift"}, {KeyNames::command, "command"}};
    for (const auto& [bit, name] : order)
        if (parsed->modifiers & bit) key.faces.push_back(modifier(name));
    key.faces.push_back(Key{KeyNames::key(parsed->keyCode)});
    return key;
}

HomeVoiceKey HomeVoiceKey::make(const Config& config) {
    const std::map<RecordSlot, RecordSlot> shadowed = HotkeyConflicts::shadowedSlots(config);
    // A hold key that is set but shadowed is passed over like "none", so that hands-free gets its
    // turn.
    if (config.voiceKeyHold != "none" && !shadowed.contains(RecordSlot::voiceHold))
        return make(config.voiceKeyHold, Gesture::hold);
    if (config.voiceKeyHandsfree == "none" || shadowed.contains(RecordSlot::voiceHandsfree)) return {};
    // For hands-free, a key on its own asks for a double press, while a combination needs one
    // press.
    return make(config.voiceKeyHandsfree, isSingleKey(config.voiceKeyHandsfree) ? Gesture::doublePress : Gesture::press);
}

}  // namespace varnoli
