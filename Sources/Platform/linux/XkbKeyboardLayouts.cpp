#include "Platform/KeyboardLayouts.h"
#include "Platform/linux/X11Errors.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace varnoli {
namespace {

class XkbKeyboardLayouts final : public KeyboardLayouts {
public:
    explicit XkbKeyboardLayouts(Display* display) : display_(display) { X11Errors::watchConnection(display_, &lost_); }
    ~XkbKeyboardLayouts() override { X11Errors::closeConnection(display_, lost_); }

    std::optional<KeyboardLayout> current() override {
        std::lock_guard lock(mutex_);
        XkbStateRec state{};
        if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return std::nullopt;
        auto layouts = read();
        if (state.group >= layouts.size()) return std::nullopt;
        return layouts[state.group];
    }
    std::vector<KeyboardLayout> enabled() override {
        std::lock_guard lock(mutex_);
        return read();
    }
    int select(const std::string& identifier) override {
        std::lock_guard lock(mutex_);
        auto layouts = read();
        for (size_t group = 0; group < layouts.size(); ++group) {
            if (layouts[group].identifier != identifier) continue;
            if (!XkbLockGroup(display_, XkbUseCoreKbd, unsigned(group))) return 1;
            XSync(display_, False);
            return X11Errors::takeLast(display_);
        }
        return 2;  // no such layout
    }

private:
    std::vector<KeyboardLayout> read() {
        std::vector<KeyboardLayout> layouts;
        XkbDescPtr keyboard = XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd);
        if (!keyboard) return layouts;
        if (XkbGetNames(display_, XkbGroupNamesMask, keyboard) == Success && keyboard->names) {
            int groups = 0;
            for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code)
                groups = std::max(groups, int(XkbKeyNumGroups(keyboard, code)));
            for (int group = 0; group < groups && group < XkbNumKbdGroups; ++group) {
                KeyboardLayout layout;
                if (Atom name = keyboard->names->groups[group]) {
                    if (char* text = XGetAtomName(display_, name)) {
                        layout.identifier = text;
                        XFree(text);
                    }
                }
                if (layout.identifier.empty()) layout.identifier = "group " + std::to_string(group + 1);
                for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && !layout.asciiCapable; ++code)
                    if (group < XkbKeyNumGroups(keyboard, code) && XkbKeySymEntry(keyboard, code, 0, group) == XK_a)
                        layout.asciiCapable = true;
                layouts.push_back(layout);
            }
        }
        XkbFreeKeyboard(keyboard, 0, True);
        return layouts;
    }

    std::mutex mutex_;
    Display* display_;
    std::atomic<bool> lost_{false};
};

}  // namespace

std::unique_ptr<KeyboardLayouts> makeXkbKeyboardLayouts() {
    X11Errors::install();
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, &opcode);
    if (!display) return nullptr;
    X11Errors::watch(display);
    return std::make_unique<XkbKeyboardLayouts>(display);
}

}  // namespace varnoli
