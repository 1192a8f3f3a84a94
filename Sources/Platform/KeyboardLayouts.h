#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// One keyboard layout the user enabled.
struct KeyboardLayout {
    std::string identifier;     // the layout's name, e.g. "English (US)"
    bool asciiCapable = false;  // it types the Latin letters a to z
    bool operator==(const KeyboardLayout&) const = default;
};

// The keyboard layouts of the desktop and which one is in use. Any thread.
class KeyboardLayouts {
public:
    virtual ~KeyboardLayouts() = default;
    virtual std::optional<KeyboardLayout> current() = 0;
    virtual std::vector<KeyboardLayout> enabled() = 0;
    // 0 on success, else a non-zero status; the change is visible through current() shortly after.
    virtual int select(const std::string& identifier) = 0;
};

// X11: the XKB groups of the core keyboard (at most four), their names and the locked group.
// Input methods that run outside XKB are not seen. None without a display or without XKB.
std::unique_ptr<KeyboardLayouts> makeXkbKeyboardLayouts();

}  // namespace varnoli
