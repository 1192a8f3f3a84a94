#pragma once
#include <cstdint>
#include <optional>

// The one table between the stored virtual key codes of the settings (the ANSI-layout codes of the
// original keyboard) and the desktop's key symbols.
namespace varnoli::KeyCodeTable {

// The X11 keysym of a stored key code; none for a code without a key here.
std::optional<uint32_t> keysym(uint32_t keyCode);
// The stored key code of a keysym, the table read backwards; a Latin capital counts as its small
// letter. None for a keysym without a stored key.
std::optional<uint32_t> keyCode(uint32_t keysym);
// The stored key code of the desktop's key with this X11 keycode, read without Shift (so Shift+1
// is the key 1); none without an X display or for a key without a stored code.
std::optional<uint32_t> keyCodeOfX11Key(uint32_t x11Keycode);

}  // namespace varnoli::KeyCodeTable
