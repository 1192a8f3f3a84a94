#pragma once
#include <cstdint>
#include <optional>

// The one table between the stored virtual key codes of the settings (the ANSI-layout codes of the
// original keyboard) and the desktop's key symbols.
namespace varnoli::KeyCodeTable {

// The X11 keysym of a stored key code; none for a code without a key here.
std::optional<uint32_t> keysym(uint32_t keyCode);

}  // namespace varnoli::KeyCodeTable
