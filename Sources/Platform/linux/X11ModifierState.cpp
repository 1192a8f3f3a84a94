// The held modifier keys from the X server's key map: a key counts by its keysym, so the check
// follows whatever keyboard layout the desktop has.
#include "Platform/ModifierState.h"
#include "Platform/linux/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace varnoli {
namespace {

class X11ModifierState final : public ModifierState {
public:
    X11ModifierState() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        X11Errors::watchConnection(display_, &lost_);
        // Right Control is the voice key on this desktop, but while held it still turns typed
        // keys into shortcuts, so it counts like the left one.
        const std::pair<KeySym, uint32_t> keys[] = {
            {XK_Shift_L, shift},     {XK_Shift_R, shift},     {XK_Control_L, command}, {XK_Control_R, command},
            {XK_Super_L, control},   {XK_Super_R, control},   {XK_Alt_L, option},      {XK_Alt_R, option},
            {XK_Meta_L, option},     {XK_Meta_R, option},     {XK_ISO_Level3_Shift, option},
        };
        for (const auto& [sym, flag] : keys)
            if (KeyCode code = XKeysymToKeycode(display_, sym); code != 0) codes_.push_back({code, flag});
        // Locks and the modifiers that make no shortcut are no other key either.
        for (KeySym sym : {XK_Caps_Lock, XK_Num_Lock, XK_Scroll_Lock, XK_Mode_switch, XK_Hyper_L, XK_Hyper_R})
            if (KeyCode code = XKeysymToKeycode(display_, sym); code != 0) ignored_.push_back(code);
    }
    ~X11ModifierState() override { X11Errors::closeConnection(display_, lost_); }

    uint32_t heldModifiers() const override {
        if (!display_) return 0;
        char keymap[32] = {};
        {
            std::lock_guard lock(mutex_);
            XQueryKeymap(display_, keymap);
        }
        uint32_t held = 0;
        for (const auto& [code, flag] : codes_)
            if (keymap[code / 8] & (1 << (code % 8))) {
                held |= flag;
                keymap[code / 8] &= char(~(1 << (code % 8)));
            }
        for (KeyCode code : ignored_) keymap[code / 8] &= char(~(1 << (code % 8)));
        if (std::any_of(std::begin(keymap), std::end(keymap), [](char bits) { return bits != 0; })) held |= otherKey;
        return held;
    }

private:
    Display* display_;
    std::atomic<bool> lost_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<KeyCode, uint32_t>> codes_;
    std::vector<KeyCode> ignored_;
};

}  // namespace

std::unique_ptr<ModifierState> makeX11ModifierState() { return std::make_unique<X11ModifierState>(); }

}  // namespace varnoli
