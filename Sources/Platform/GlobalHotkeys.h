#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace varnoli {

class MainQueue;

// System-wide key combinations: while one is added, pressing it anywhere on the desktop reaches us
// (and not the application in front). Combinations are given as the stored virtual key codes and
// modifier masks of the settings (Command 0x100, Shift 0x200, Option 0x800, Control 0x1000).
class GlobalHotkeys {
public:
    enum class Edge { press, release };
    using Handler = std::function<void(uint32_t id, Edge edge)>;

    // Statuses of `add` besides 0 (live).
    static constexpr int32_t takenStatus = -9878;       // another client, or this process, holds the combination
    static constexpr int32_t unknownKeyStatus = -50;    // the keyboard has no key for the code
    static constexpr int32_t noDesktopStatus = -108;    // no desktop to register with

    virtual ~GlobalHotkeys() = default;
    // Called on the main queue for every press and release of an added combination; a key held
    // down presses once.
    virtual void setHandler(Handler handler) = 0;
    virtual int32_t add(uint32_t id, uint32_t keyCode, uint32_t modifiers) = 0;
    // Nothing when the id is not added.
    virtual void remove(uint32_t id) = 0;
};

// X11: passive key grabs on the root window of a connection of its own, in every Caps Lock and
// Num Lock state (linux/X11GlobalHotkeys.cpp). Without a display every add answers noDesktopStatus.
std::unique_ptr<GlobalHotkeys> makeX11GlobalHotkeys(MainQueue& main);

}  // namespace varnoli
