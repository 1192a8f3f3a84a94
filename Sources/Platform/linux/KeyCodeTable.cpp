/*
 * Translates between the key codes listed in one constant table, X11 keysyms and the X server's
 * own keycodes. keyCode searches an inverse built from that table on first use, and
 * keyCodeOfX11Key turns a server keycode into a keysym before taking the same path. A key without
 * a counterpart gives nullopt, not 0, because 0 is the code of a real key.
 */
#include "Platform/KeyCodeTable.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <map>

namespace varnoli::KeyCodeTable {

std::optional<uint32_t> keysym(uint32_t keyCode) {
    // clang-format off
    static const std::map<uint32_t, uint32_t> table = {
        {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x}, {8, XK_c},
        {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y}, {17, XK_t},
        {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal}, {25, XK_9},
        {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o}, {32, XK_u},
        {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
        {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},
        {44, XK_slash}, {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave},
        {51, XK_BackSpace}, {53, XK_Escape}, {76, XK_KP_Enter}, {115, XK_Home}, {116, XK_Prior},
        {117, XK_Delete}, {119, XK_End}, {121, XK_Next}, {123, XK_Left}, {124, XK_Right}, {125, XK_Down},
        {126, XK_Up}, {122, XK_F1}, {120, XK_F2}, {99, XK_F3}, {118, XK_F4}, {96, XK_F5}, {97, XK_F6},
        {98, XK_F7}, {100, XK_F8}, {101, XK_F9}, {109, XK_F10}, {103, XK_F11}, {111, XK_F12}, {105, XK_F13},
        {107, XK_F14}, {113, XK_F15}, {106, XK_F16}, {64, XK_F17}, {79, XK_F18}, {80, XK_F19},
        // The modifier keys: Command, Shift, Option and Control are Ctrl, Shift, Alt and Super here.
        {55, XK_Control_L}, {56, XK_Shift_L}, {58, XK_Alt_L}, {59, XK_Super_L},
    };
    // clang-format on
    auto found = table.find(keyCode);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::optional<uint32_t> keyCode(uint32_t keysym) {
    static const std::map<uint32_t, uint32_t> codes = [] {
        std::map<uint32_t, uint32_t> byKeysym;
        // The range must cover the table, whose highest code is 126: a key added at 128 or above
        // would translate one way only. The function's name is qualified because the parameter
        // hides it.
        for (uint32_t code = 0; code < 128; ++code)
            if (auto sym = KeyCodeTable::keysym(code)) byKeysym.emplace(*sym, code);
        return byKeysym;
    }();
    // The table holds lower-case letters only, so XK_S (0x53) becomes XK_s (0x73) and finds code
    // 1.
    if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
    auto found = codes.find(keysym);
    if (found == codes.end()) return std::nullopt;
    return found->second;
}

std::optional<uint32_t> keyCodeOfX11Key(uint32_t x11Keycode) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // There is no X11 interface when Qt runs on another platform such as Wayland. X11 keycodes lie
    // between 8 and 255, and the check comes before the narrowing to KeyCode below.
    if (!x11 || !x11->display() || x11Keycode < 8 || x11Keycode > 255) return std::nullopt;
    // Group 0, level 0 is the unshifted symbol of the first layout, so held modifiers do not
    // change the result.
    const KeySym sym = XkbKeycodeToKeysym(x11->display(), KeyCode(x11Keycode), 0, 0);
    if (sym == NoSymbol) return std::nullopt;
    return keyCode(uint32_t(sym));
}

}  // namespace varnoli::KeyCodeTable
