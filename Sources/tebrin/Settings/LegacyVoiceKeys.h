#pragma once
#include "tebrin/Settings/DictationFinish.h"
#include "tebrin/Settings/ListeningDisplay.h"
#include "tebrin/Settings/RecordPress.h"

#include <optional>
#include <string>
#include <string_view>

// The older form of the voice keys: a fast and a format slot, each with a key and a press
// ("record_key_fast", "record_press_fast", "record_key_format", "record_press_format"), and a HUD
// choice ("hud_display", "preview_live"). migrate() rewrites them into the current keys once.
namespace varnoli::LegacyVoiceKeys {

// The voice-key settings as one value.
struct Voice {
    DictationFinish finish = DictationFinish::format;  // "dictation_finish"
    std::string hold;                                  // "voice_key_hold"
    std::string handsfree;                             // "voice_key_handsfree"
    std::string plainKey;                              // "voice_plain_key"
    RecordPress plainPress = RecordPress::toggle;      // "voice_plain_press"
    std::string formatKey;                             // "voice_format_key"
    RecordPress formatPress = RecordPress::toggle;     // "voice_format_press"
    bool operator==(const Voice&) const = default;
};

// Whether any of the six legacy keys is stored.
bool present();
// The old fast slot becomes the voice keys finishing plain; the old format slot becomes the voice
// keys finishing with formatting when it was the only one set, else the separate format slot.
Voice translate(std::string_view fastKey, RecordPress fastPress, std::string_view formatKey, RecordPress formatPress);
// Writes the settings of `value` that differ from `old` (left unflushed).
void write(const Voice& value, const Voice& old);
// The old HUD choice as a listening display; none when neither key was stored.
std::optional<ListeningDisplay> translateDisplay(const std::optional<std::string>& hudDisplay,
                                                 std::optional<bool> previewLive);
// The whole migration; does nothing once no legacy key is left.
void migrate();

}  // namespace varnoli::LegacyVoiceKeys
