#include "Platform/KeyEvents.h"
#include "Platform/KeyCodeTable.h"
#include "Platform/linux/X11Errors.h"
#include "Platform/linux/X11OwnKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace varnoli {
namespace {

// The settings' modifier bits and the keys that hold them on this desktop.
constexpr std::array<std::pair<uint32_t, KeySym>, 4> flagKeys = {{
    {0x1000, XK_Super_L}, {0x800, XK_Alt_L}, {0x200, XK_Shift_L}, {0x100, XK_Control_L}}};

bool isModifierKey(uint32_t keyCode) { return keyCode == 55 || keyCode == 56 || keyCode == 58 || keyCode == 59; }

class X11KeyEvents final : public KeyEvents {
public:
    ~X11KeyEvents() override { X11Errors::closeConnection(display_, lost_); }

    // Asked at every start, in a session that may never type: a passing connection answers, and
    // the first keys posted open the one that types (each connection holds some 80 KB).
    bool available() override {
        std::lock_guard lock(mutex_);
        if (display_) return true;
        if (!probed_) {
            probed_ = true;
            hasTest_ = probe();
        }
        return hasTest_;
    }

    bool post(const std::vector<KeyStroke>& strokes) override {
        std::lock_guard lock(mutex_);
        if (!open() || lost_) return false;
        // The whole sequence first, so that the keyboard tap of this process knows it as ours and
        // its key grabs are out of the way while it is typed.
        std::vector<X11OwnKeys::Event> events;
        std::vector<KeyCode> heldExplicitly, heldForKey;
        auto press = [&](KeyCode key, bool down) { events.emplace_back(uint8_t(key), down); };
        for (const KeyStroke& stroke : strokes) {
            auto symbol = KeyCodeTable::keysym(stroke.keyCode);
            KeyCode key = symbol ? XKeysymToKeycode(display_, *symbol) : 0;
            if (!key) continue;
            if (isModifierKey(stroke.keyCode)) {
                press(key, stroke.down);
                if (stroke.down) heldExplicitly.push_back(key);
                else std::erase(heldExplicitly, key);
                continue;
            }
            if (stroke.down) {
                for (const auto& [bit, modifier] : flagKeys) {
                    KeyCode modifierKey = XKeysymToKeycode(display_, modifier);
                    if (!(stroke.flags & bit) || !modifierKey || std::ranges::count(heldExplicitly, modifierKey) ||
                        std::ranges::count(heldForKey, modifierKey))
                        continue;
                    press(modifierKey, true);
                    heldForKey.push_back(modifierKey);
                }
                press(key, true);
            } else {
                press(key, false);
                for (auto held = heldForKey.rbegin(); held != heldForKey.rend(); ++held) press(*held, false);
                heldForKey.clear();
            }
        }
        // Nothing stays pressed behind the user's back.
        for (auto held = heldForKey.rbegin(); held != heldForKey.rend(); ++held) press(*held, false);
        X11OwnKeys::Posting posting(events);
        for (const auto& [key, down] : events) XTestFakeKeyEvent(display_, key, down ? True : False, CurrentTime);
        XSync(display_, False);
        X11Errors::takeLast(display_);
        return true;
    }

private:
    // A connection to a server that takes posted keys (XTest), watched for its loss; none otherwise.
    static Display* connectWithTest(std::atomic<bool>* lost) {
        X11Errors::install();
        Display* display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        X11Errors::watchConnection(display, lost);
        int event = 0, error = 0, major = 0, minor = 0;
        if (XTestQueryExtension(display, &event, &error, &major, &minor)) return display;
        X11Errors::closeConnection(display, *lost);
        return nullptr;
    }

    static bool probe() {
        std::atomic<bool> lost{false};
        Display* display = connectWithTest(&lost);
        if (!display) return false;
        X11Errors::closeConnection(display, lost);
        return !lost;
    }

    bool open() {
        if (display_) return true;
        display_ = connectWithTest(&lost_);
        if (!display_) return false;
        X11Errors::watch(display_);
        return true;
    }

    std::mutex mutex_;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    bool probed_ = false, hasTest_ = false;
};

}  // namespace

std::unique_ptr<KeyEvents> makeX11KeyEvents() { return std::make_unique<X11KeyEvents>(); }

}  // namespace varnoli
