#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace varnoli {

class MainQueue;

// One keyboard or mouse event of the desktop as the keyboard tap saw it: a plain record.
//
// Key codes are the stored virtual key codes of the settings (the ANSI-layout codes of the
// original keyboard): 36 Return, 76 keypad Enter, 53 Escape, 8 C; the modifier keys 56 and 60
// Shift (left, right), 59 and 62 Control (Super here), 58 and 61 Option (Alt, AltGr), 55 Command
// (Left Ctrl), and 63 for the fn key, which is Right Ctrl on this desktop. This desktop has no
// key for 54 (right Command). A key without a code in the table has -1.
//
// Flags are the event masks of the modifiers held: Shift 0x20000 (with the side bits 0x2 left,
// 0x4 right), Control 0x40000, Option 0x80000, Command 0x100000, fn 0x800000.
struct TapEvent {
    // The numbers of the original event types, also used in log lines.
    enum class Type : uint32_t {
        leftMouseDown = 1,
        rightMouseDown = 3,
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,  // a modifier key went down or up; `flags` are those held after it
        scrollWheel = 22,
        otherMouseDown = 25,
        disabledByTimeout = 0xFFFFFFFE,    // the tap stopped: its handler did not answer in time
        disabledByUserInput = 0xFFFFFFFF,  // the tap was switched off by the desktop
    };
    Type type = Type::keyDown;
    int64_t keyCode = -1;
    uint64_t flags = 0;
    bool autorepeat = false;  // a key-down repeated by the keyboard while the key is held
    int64_t sourcePid = 0;    // this process's id for the keys it posted itself; 0 for every other
    uint32_t timestamp = 0;   // the desktop's time stamp in milliseconds; 0 when it has none
    bool operator==(const TapEvent&) const = default;
};

// A tap on every key press and release and mouse click of the desktop, whatever application has
// the keyboard. Events reach the handler on the main thread, in order, after they happened: the
// applications get every key as usual, except the taken keys below, which wait for the handler's
// answer. Destroying the tap removes it: its taken keys are given back and nothing more arrives.
class KeyboardTap {
public:
    // A key held back from the applications: a key code, and the modifiers it is taken with
    // (0: the bare key; Command 0x100000: the key with Command).
    struct TakenKey {
        int64_t keyCode = 0;
        uint64_t flags = 0;
        bool operator==(const TakenKey&) const = default;
    };
    // Called on the main thread for every event. True swallows the event: a taken key's press
    // that the handler swallows never reaches the application in front, and neither do its
    // repeats and its release; one the handler passes reaches it as if it had not been taken. The
    // answer for any other event changes nothing.
    using Handler = std::function<bool(const TapEvent&)>;

    virtual ~KeyboardTap() = default;
    // Starts the delivery of events to the main thread; false when it cannot start.
    virtual bool attach() = 0;
    // Whether events are being delivered. A tap whose handler kept a taken key waiting too long
    // reports `disabledByTimeout` once, gives the key to the application and stays off.
    virtual bool isEnabled() = 0;
    virtual void setEnabled(bool enabled) = 0;
    // The keys to take from now on (none by default).
    virtual void setTakenKeys(const std::vector<TakenKey>& keys) = 0;
    // The modifiers held right now (flags as above), and the time stamp of their last change (0
    // when none was seen).
    virtual uint64_t flagsState() = 0;
    virtual uint32_t lastFlagsChangeStamp() = 0;
};

// X11 (linux/X11KeyboardTap.cpp): every key and button press through the RECORD extension on two
// connections and a thread of its own; the taken keys are passive key grabs on the root window,
// in every Caps Lock and Num Lock state, that freeze the keyboard until the handler's answer
// (replayed to the application in front when it passes). Keys this process posts through XTEST
// never meet these grabs and arrive with this process's id. None without a display or without
// the RECORD extension.
std::unique_ptr<KeyboardTap> makeX11KeyboardTap(MainQueue& main, KeyboardTap::Handler handler);

}  // namespace varnoli
