#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace varnoli {

// One synthetic key event, named by a stored virtual key code (55 is the Command key, 56 Shift,
// 58 Option, 59 Control) with the modifiers it is typed with, in the settings' mask bits
// (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
struct KeyStroke {
    uint32_t keyCode = 0;
    bool down = true;
    uint32_t flags = 0;
    bool operator==(const KeyStroke&) const = default;
};

// Typing into whatever window has the keyboard focus, as if the user pressed the keys.
class KeyEvents {
public:
    virtual ~KeyEvents() = default;
    // Whether this desktop lets the program post keys at all.
    virtual bool available() = 0;
    // Posts the strokes in order; false when nothing could be posted.
    virtual bool post(const std::vector<KeyStroke>& strokes) = 0;
};

// X11 through the XTEST extension (linux/X11KeyEvents.cpp). A stroke's flags are held down around
// it: the modifier keys it needs are pressed before its key goes down and released after it
// comes up, unless an explicit modifier stroke already holds them.
std::unique_ptr<KeyEvents> makeX11KeyEvents();

}  // namespace varnoli
