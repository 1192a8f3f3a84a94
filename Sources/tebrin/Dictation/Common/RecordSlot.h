#pragma once
#include "tebrin/Dictation/Common/DictationMode.h"
#include "tebrin/Settings/RecordPress.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

struct Config;

// The five places a dictation is started from, in their fixed order: the voice key held, the
// voice key pressed twice (hands-free), the translate key, the plain key and the format key. Each
// has a trigger setting: a gesture key such as "fn", the chord, a combination, or "none".
enum class RecordSlot { voiceHold, voiceHandsfree, translate, voicePlain, voiceFormat };

inline constexpr std::array<RecordSlot, 5> allRecordSlots = {RecordSlot::voiceHold, RecordSlot::voiceHandsfree,
                                                             RecordSlot::translate, RecordSlot::voicePlain,
                                                             RecordSlot::voiceFormat};

std::string_view rawValue(RecordSlot slot);  // "voice_hold", "voice_handsfree", "translate", ...
std::optional<RecordSlot> parseRecordSlot(std::string_view raw);

namespace RecordSlots {

// The slot's trigger setting, and the same setting of a Config to change.
const std::string& key(RecordSlot slot, const Config& config);
std::string& key(RecordSlot slot, Config& config);
// The slot's press: always hold and always toggle for the two voice keys, else its own setting.
RecordPress press(RecordSlot slot, const Config& config);
// The voice keys record plain or formatted as the settings say; the others have a fixed mode.
DictationMode mode(RecordSlot slot, const Config& config);
bool hasOwnPress(RecordSlot slot);
// "key:hold" or "key:toggle" when the slot is on a gesture key; none for "none", the chord or a
// combination.
std::optional<std::string> gestureID(RecordSlot slot, const Config& config);
std::string localizedLabel(RecordSlot slot);
std::string_view labelKey(RecordSlot slot);
// The combination offered when the slot switches from a gesture to a combination: its default
// setting, or ctrl+alt+z when that is none or a gesture key.
std::string suggestedCombination(RecordSlot slot);

}  // namespace RecordSlots

}  // namespace varnoli
