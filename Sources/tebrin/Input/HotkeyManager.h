#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

class GlobalHotkeys;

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

    // Who owns a registration: the clipboard side's shortcuts or the dictation keys.
    enum class Scope { popup, dictation };
    struct RegistrationHandle {
        uint32_t id = 0;
        friend bool operator==(const RegistrationHandle&, const RegistrationHandle&) = default;
    };
    using Action = std::function<void()>;
    // What a registration attempt that reached the desktop gave: its id (spent either way) and the
    // desktop's status, 0 when the combination is live.
    struct Attempt {
        uint32_t id = 0;
        int32_t status = 0;
    };

    // The desktop's hotkey service; until one is set every registration fails as having no desktop.
    static void useService(GlobalHotkeys* service);

    // Reads a combination without judging whether it is safe to register: lower-cased, split at
    // "+", pieces trimmed of blanks and tabs, empty pieces dropped; the last piece is the key and
    // the others modifiers. None for an empty text, an unknown modifier or an unknown key.
    static std::optional<Spec> parseQuietly(std::string_view text);
    // The same, logging why a text is refused, and refusing a combination that does not stand
    // apart from typing.
    static std::optional<Spec> parse(std::string_view text);
    // True with Command, Option or Control in the mask, or for a function key (F1 to F19).
    static bool standsApartFromTyping(uint32_t keyCode, uint32_t modifiers);
    // "ctrl+alt+shift+cmd+<key>" with the key's canonical name; none for a code without a name.
    static std::optional<std::string> description(uint32_t keyCode, uint32_t modifiers);
    // The menu key-equivalent character of a key code; none when it has none.
    static std::optional<std::string> menuKeyCharacter(uint32_t keyCode);

    // Registers the text in scope `dictation`; true when it is live.
    static bool registerHotkey(std::string_view text, Action onPress, Action onRelease = {});
    // Registers an already checked combination: takes the next id, asks the desktop, and keeps the
    // registration when it is live.
    static Attempt add(Spec spec, Scope scope, Action onPress, Action onRelease = {});
    static void unregister(RegistrationHandle handle);
    static void unregisterAll(Scope scope);
    // What the user sees for a stored trigger: "none" gives the not-set text, an unreadable text
    // comes back unchanged, else the combination as people read it here ("Super+Alt+R").
    static std::string displayString(std::string_view trigger);
};

}  // namespace varnoli
