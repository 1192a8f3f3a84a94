#pragma once
#include "tebrin/Settings/Config.h"

namespace varnoli {

// The restore-defaults step of the clipboard panes: every setting, the dictation settings and the
// window mode included, returns to its default, except launch at login, which keeps the login
// item's real state.
Config clipboardResetRecord(bool loginItemEnabled);

// Which of the delegate's hooks a clipboard reset calls (the popup frame is always reset last).
struct ClipboardResetNotices {
    bool hotKey = false;                 // the popup hotkey changed
    bool showStatusIcon = false;
    bool backgroundStrength = false;
    bool hideFromScreenCapture = false;
    bool historyPaused = false;          // pause or the one-shot skip changed
    bool operator==(const ClipboardResetNotices&) const = default;
};
ClipboardResetNotices clipboardResetNotices(const Config& before, const Config& after);

}  // namespace varnoli
