#pragma once
#include <cstdint>
#include <memory>

namespace varnoli {

// Which modifier keys the keyboard holds down right now, whatever window has the focus.
class ModifierState {
public:
    // Event masks of the held keys: Shift 0x20000, Control 0x40000, Option 0x80000, Command
    // 0x100000 (Ctrl, Super, Alt as this desktop maps them).
    static constexpr uint32_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;
    // Also reported: a key held that is no modifier (a shortcut's letter, let go after its
    // modifiers). While it is down, the X server gives every key to the grab that took it.
    static constexpr uint32_t otherKey = 0x1000000;

    virtual ~ModifierState() = default;
    virtual uint32_t heldModifiers() const = 0;
};

// X11: the server's key map (XQueryKeymap) on a connection of its own; any thread. Without a
// display nothing is held.
std::unique_ptr<ModifierState> makeX11ModifierState();

}  // namespace varnoli
