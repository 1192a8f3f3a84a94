#pragma once
#include "tebrin/Settings/RecordPress.h"

#include <set>
#include <string>
#include <string_view>

// The earliest form of the recording settings: one hotkey per dictation mode ("hotkey_fast",
// "hotkey_format", "hotkey_translate"), some of them names of modifier gestures, and one global
// "push_to_talk" switch. migrate() turns them into per-mode recording keys and press keys inside
// the settings domain, then deletes them.
namespace varnoli::LegacyRecordKeys {

// The eight legacy gesture names; a hotkey trigger holding one of them counts as unset.
const std::set<std::string, std::less<>>& gestureNames();

struct Translation {
    std::string key;
    RecordPress press;
};

// Whether any of "push_to_talk", "hotkey_fast", "hotkey_format", "hotkey_translate" is stored.
bool present();
// One legacy hotkey value in the new form: a gesture name becomes its key and press, anything else
// stays as it is, held when pushToTalk is on.
Translation translate(std::string_view value, bool pushToTalk);
// The whole rewrite; does nothing once no legacy key is left.
void migrate();

}  // namespace varnoli::LegacyRecordKeys
