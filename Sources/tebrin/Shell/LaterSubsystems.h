#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryLearningHost.h"
#include "tebrin/Dictation/Formatting/VoiceEditHost.h"
#include "tebrin/Dictation/HUD/DictationHUDHost.h"
#include "tebrin/Dictation/Insertion/Delivery.h"
#include "tebrin/Dictation/Service/DictationMode.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Popup/ClipboardAppConflict.h"
#include "tebrin/ClipboardSettings/SettingsWindowHost.h"
#include "tebrin/Popup/PopupHost.h"
#include "tebrin/Remote/RelayHost.h"
#include "tebrin/Update/UpdaterHost.h"

#include <optional>
#include <string>

namespace varnoli {

class History;
class StatusItemController;

// What the application delegate asks of the subsystems that this build does not have yet: sticky
// notes, read-back and translation, and the dictation service account. Each is one small interface; the
// *StandIn classes below do nothing (the windows say so in the log) until the subsystem's own
// implementation takes their place. The popup's, the settings window's, the updater's and the
// relay's interfaces live with those subsystems; their stand-ins stay here.

// ---- Stand-ins ----

namespace later_detail {
inline void notInThisBuild(const std::string& what) {
    appLog().log(LogLevel::info, what + ": not available in this build");
}
// For what runs once per dictation: only where debug logging is on.
inline void notInThisBuildDebug(const std::string& what) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, what + ": not available in this build");
}
}  // namespace later_detail

class PopupStandIn final : public PopupHost {
public:
    void show() override { later_detail::notInThisBuild("popup"); }
    bool isVisible() override { return false; }
    void closeForOtherWindow() override {}
    void warnAboutRunningPredecessors() override { ClipboardAppConflict::warnAboutRunningPredecessors(); }
};

class SettingsWindowStandIn final : public SettingsWindowHost {
public:
    void show(const std::optional<std::string>& tab, bool advanced) override {
        later_detail::notInThisBuild("settings window (tab " + tab.value_or("none") +
                                     (advanced ? ", advanced" : "") + ")");
    }
};

}  // namespace varnoli
