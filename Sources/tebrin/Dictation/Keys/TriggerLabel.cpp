/*
 * Turns a stored trigger into the text shown for it. A gesture id is split into key and press,
 * then single keys, chords and the "none" value are tried, and whatever is left goes to the hotkey
 * formatter. Matching is exact, so "None" ends up at that formatter.
 */
#include "tebrin/Dictation/Keys/TriggerLabel.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>

namespace varnoli {
namespace {

template <size_t N>
bool isIn(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string triggerLabel(std::string_view trigger) {
    if (trigger.empty() || trigger == "none") return L10n::localized("dictation.hotkey.notSet");
    if (auto gesture = Config::parseGestureID(trigger)) return triggerLabel(gesture->first, gesture->second);
    if (isIn(Config::singleKeys, trigger)) return Config::singleKeyGlyph(trigger);
    if (isIn(Config::chordKeys, trigger)) return L10n::localized("dictation.hotkey.fnShiftLeft");
    return HotkeyManager::displayString(trigger);
}

std::string triggerLabel(std::string_view key, RecordPress press) {
    // The press is dropped for a key that is not a single key, so both presses of it read the
    // same.
    if (!isIn(Config::singleKeys, key)) return triggerLabel(key);
    std::string glyph = Config::singleKeyGlyph(key);
    if (press == RecordPress::hold) return L10n::localized("dictation.hotkey.hold", {glyph});
    // Pressed twice: the key's name twice.
    return glyph + " " + glyph;
}

std::string stopKeyLabel(std::string_view trigger) {
    if (auto gesture = Config::parseGestureID(trigger); gesture && isIn(Config::singleKeys, gesture->first))
        return Config::singleKeyGlyph(gesture->first);
    return triggerLabel(trigger);
}

}  // namespace varnoli
