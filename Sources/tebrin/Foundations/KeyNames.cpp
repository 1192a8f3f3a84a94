/*
 * Turns stored key codes and modifier masks into readable names. Keys come from a fixed table,
 * modifiers from one ordered list that both modifier functions walk, so names and order agree
 * everywhere. A combination puts the modifiers first: mask 0x300 with code 9 gives "Ctrl+Shift+V".
 */
#include "tebrin/Foundations/KeyNames.h"

#include <array>
#include <map>
#include <utility>

namespace varnoli::KeyNames {

// The codes follow neither alphabet nor digits (22 is "6", 23 is "5"), so each one is spelled out.
// A code outside the table, such as 10, gives "Key 10".
std::string key(int64_t keyCode) {
    // clang-format off
    static const std::map<int64_t, std::string> names = {
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
        {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {31, "O"}, {32, "U"},
        {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"}, {26, "7"}, {28, "8"}, {29, "0"},
        {24, "="}, {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"},
        {47, "."}, {50, "`"},
        {36, "Return"}, {76, "Enter"}, {48, "Tab"}, {49, "Space"}, {51, "Backspace"}, {53, "Esc"}, {117, "Del"},
        {115, "Home"}, {119, "End"}, {116, "PgUp"}, {121, "PgDown"},
        {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"},
        {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"},
        {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
        {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"},
    };
    // clang-format on
    auto found = names.find(keyCode);
    return found != names.end() ? found->second : "Key " + std::to_string(keyCode);
}

namespace {
// In the order people read them.
constexpr std::array<std::pair<int64_t, const char*>, 4> order{
    {{control, "Super"}, {command, "Ctrl"}, {option, "Alt"}, {shift, "Shift"}}};
}  // namespace

std::string modifier(int64_t bit) {
    // The whole value is compared, so a mask of two bits such as 0x300 matches nothing.
    for (const auto& [mask, name] : order)
        if (bit == mask) return name;
    return {};
}

// Bits outside the list are passed over, and a mask of 0 gives an empty text.
std::string modifiers(int64_t mask) {
    std::string text;
    for (const auto& [bit, name] : order)
        if (mask & bit) text += std::string(name) + "+";
    return text;
}

std::string combination(int64_t keyCode, int64_t mask) { return modifiers(mask) + key(keyCode); }

}  // namespace varnoli::KeyNames
