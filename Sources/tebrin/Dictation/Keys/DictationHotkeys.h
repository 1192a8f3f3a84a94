#pragma once
#include "tebrin/Dictation/Keys/DictationKeyboard.h"

namespace varnoli {

struct Config;

// The owner of the dictation hotkeys and the key monitor.
class DictationHotkeys : public DictationKeyboard {
public:
    // Which parts of the registration an edit of the settings touches.
    struct ConfigChange {
        bool triggersChanged = false;        // a voice-key slot's key or press
        bool actionTriggersChanged = false;  // a hotkey command's trigger
        bool listeningKeysChanged = false;   // the Return or Escape setting used while listening
        friend bool operator==(const ConfigChange&, const ConfigChange&) = default;
    };

    // Compares the raw settings: ctrl+alt+t changed to alt+ctrl+t counts as a change. What the
    // voice keys finish with, the HUD and the sticky-note mode count as none of the three.
    static ConfigChange configChange(const Config& from, const Config& to);
};

}  // namespace varnoli
