#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// Key-combination texts such as "ctrl+alt+z": lower-case words joined by "+", the key last. A
// combination is kept as a virtual key code and a modifier mask; the stored key codes are the
// ANSI-layout codes of the original keyboard, translated to the desktop's keys only where a
// combination is registered.
class HotkeyManager {
public:
    HotkeyManager() = delete;

    // Modifier bits of a combination.
    static constexpr uint32_t cmdKey = 0x100;
    static constexpr uint32_t shiftKey = 0x200;
    static constexpr uint32_t optionKey = 0x800;
    static constexpr uint32_t controlKey = 0x1000;

    struct Spec {
        uint32_t keyCode = 0;
        uint32_t modifiers = 0;
        friend bool operator==(const Spec&, const Spec&) = default;
    };

    // Reads a combination without judging whether it is safe to register: lower-cased, split at
    // "+", pieces trimmed of blanks and tabs, empty pieces dropped; the last piece is the key and
    // the others modifiers. None for an empty text, an unknown modifier or an unknown key.
    static std::optional<Spec> parseQuietly(std::string_view text);
    // What the user sees for a stored trigger: "none" gives the not-set text, an unreadable text
    // comes back unchanged, else the modifier symbols in the order ⌃⌥⇧⌘ and the key's name.
    static std::string displayString(std::string_view trigger);
    // A key's name for display: the punctuation character, a symbol, "Space", the upper-cased
    // name, or "KEY" and the code for a code without a name.
    static std::string keyDisplayName(uint32_t keyCode);
};

}  // namespace varnoli
