/*
 * Builds the configuration a clipboard reset writes and compares two configurations field by
 * field, so that a reset can tell which hooks have a change to announce.
 */
#include "tebrin/Settings/SettingsRestoreDefaults.h"

namespace varnoli {

Config clipboardResetRecord(bool loginItemEnabled) {
    Config defaults;
    defaults.launchAtLogin = loginItemEnabled;
    return defaults;
}

ClipboardResetNotices clipboardResetNotices(const Config& before, const Config& after) {
    ClipboardResetNotices notices;
    notices.hotKey = before.hotKeyKeyCode != after.hotKeyKeyCode || before.hotKeyModifiers != after.hotKeyModifiers;
    notices.showStatusIcon = before.showStatusIcon != after.showStatusIcon;
    notices.backgroundStrength = before.backgroundStrength != after.backgroundStrength;
    notices.hideFromScreenCapture = before.hideFromScreenCapture != after.hideFromScreenCapture;
    // Either field sets the one flag, so a lone change of the one-shot skip is announced too.
    notices.historyPaused = before.historyPaused != after.historyPaused || before.historySkipNext != after.historySkipNext;
    return notices;
}

}  // namespace varnoli
