#pragma once
#include "tebrin/Input/HotKey.h"

#include <optional>
#include <string>

namespace varnoli {

class SettingsWindowHost {
public:
    virtual ~SettingsWindowHost() = default;
    // Shows the window at a tab ("ai", "shortcuts", ...; none: where it was).
    virtual void show(const std::optional<std::string>& tab, bool advanced) = 0;
    // Shows the time of the last update check again, from update-state.json.
    virtual void refreshUpdateStatus() {}
    // The popup hotkey was registered (none) or could not be (why), for the caption under its key.
    virtual void hotKeyRegistrationChanged(const std::optional<HotKey::RegistrationFailure>&) {}
};

}  // namespace varnoli
