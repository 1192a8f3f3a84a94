#pragma once
#include <cstdint>
#include <string>

// Keys as people on this desktop read them, in every menu, tooltip, flash, settings row and log
// line: "Ctrl+Shift+V", "Super+Alt+R", "Alt+Return", "Right Ctrl". Settings keep the original
// keyboard's key codes and modifier mask (Command 0x100, Shift 0x200, Option 0x800, Control
// 0x1000), which are Ctrl, Shift, Alt and Super here. Names and order are the ones Qt shows on
// Linux (Super for its Meta): Super, Ctrl, Alt, Shift, then the key.
namespace varnoli::KeyNames {

inline constexpr int64_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;

// A stored key code: "V", "5", ",", "Return", "Backspace", "Space", "Esc", "F5", "Left"; "Key "
// and the code for a code without a key here.
std::string key(int64_t keyCode);
// The name of one modifier bit ("Ctrl" for Command); empty for anything else.
std::string modifier(int64_t bit);
// The modifiers of a mask, each followed by "+": "Super+Ctrl+Alt+Shift+".
std::string modifiers(int64_t mask);
// modifiers(mask) + key(keyCode).
std::string combination(int64_t keyCode, int64_t mask);

// The key that stands for the original keyboard's fn key (voice key) here.
inline constexpr const char* fnKey = "Right Ctrl";

}  // namespace varnoli::KeyNames
