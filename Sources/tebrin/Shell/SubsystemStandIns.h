#pragma once
#include "tebrin/ClipboardSettings/SettingsWindowFacade.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Popup/ClipboardAppConflict.h"
#include "tebrin/Popup/PopupFacade.h"

#include <optional>
#include <string>

namespace varnoli {

// What the application delegate holds for the popup and the settings window until the real ones
// are made: the popup until the delegate installs it at start (a test's delegate may never), the
// settings window until it is first opened. Each does nothing and says so in the log.

namespace stand_in_detail {
inline void notInThisBuild(const std::string& what) {
    appLog().log(LogLevel::info, what + ": not available in this build");
}
}  // namespace stand_in_detail

class PopupStandIn final : public PopupFacade {
public:
    void show() override { stand_in_detail::notInThisBuild("popup"); }
    bool isVisible() override { return false; }
    void closeForOtherWindow() override {}
    void warnAboutRunningPredecessors() override { ClipboardAppConflict::warnAboutRunningPredecessors(); }
};

class SettingsWindowStandIn final : public SettingsWindowFacade {
public:
    void show(const std::optional<std::string>& tab, bool advanced) override {
        stand_in_detail::notInThisBuild("settings window (tab " + tab.value_or("none") +
                                        (advanced ? ", advanced" : "") + ")");
    }
};

}  // namespace varnoli
