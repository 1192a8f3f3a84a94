#pragma once
#include "Platform/KeyboardTap.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/SetupAssistant/GestureWatcher.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// The keys held and the modifier flags, as the practice pages see them.
struct ProbeKeyState {
    uint64_t flags = 0;
    std::set<int64_t> keys;
    bool operator==(const ProbeKeyState&) const = default;
};

// Watches the keyboard while a practice page is on screen: a listen-only keyboard tap of the whole
// desktop (it takes no key) and a filter of this program's own key events. It tells the page which
// keys are held and when a watched voice key was performed. It keeps no key beyond the set of
// codes held right now and logs no key: the desktop's keys are other programs' typing.
class HotkeyProbe {
public:
    using MakeTap = std::function<std::unique_ptr<KeyboardTap>(KeyboardTap::Handler)>;
    explicit HotkeyProbe(MakeTap makeTap);
    ~HotkeyProbe();
    HotkeyProbe(const HotkeyProbe&) = delete;
    HotkeyProbe& operator=(const HotkeyProbe&) = delete;

    // Told the modifier flags and the keys held after every key event; stays across stop().
    std::function<void(const ProbeKeyState& state)> onKeyState;

    // Watches the specs ("fn:hold", "option:toggle", "ctrl+alt+z", "none"); the same specs again
    // only replace the handler. True when the desktop-wide tap runs.
    bool start(const std::vector<std::string>& specs, std::function<void(int index)> onObserved);
    // Removes the tap and the filter and forgets every key; logs when a tap existed.
    void stop();
    bool isWatching() const { return activeSpecs_.has_value(); }
    bool hasTap() const { return tap_ != nullptr; }
    const std::set<int64_t>& keysDown() const { return keysDown_; }

    // One key event at `at` seconds: a press, a release, or neither (a modifier went down or up).
    void handle(int64_t keyCode, uint64_t flags, bool isKeyDown, bool isKeyUp, double at);

    // Whether the trigger is held: a single key by its flag, a combination by its key alone.
    static bool isHeld(std::string_view key, const ProbeKeyState& state);
    // The stored modifier mask of a combination for the held flags.
    static uint32_t combinationModifiers(uint64_t flags);

private:
    struct Combination {
        int index = 0;
        HotkeyManager::Spec spec;
    };
    void handleTapEvent(const TapEvent& event);
    void installLocalMonitor();

    MakeTap makeTap_;
    std::function<void(int)> onObserved_;
    std::set<int64_t> keysDown_;
    std::vector<Combination> combinations_;
    std::vector<GestureWatcher> gestures_;
    std::unique_ptr<KeyboardTap> tap_;
    std::unique_ptr<QObject> localMonitor_;
    std::optional<std::vector<std::string>> activeSpecs_;
};

}  // namespace varnoli
