/*
 * Words a window for log lines and compares the front application's listed windows with the
 * screens by size.
 */
#include "tebrin/Desktop/WindowLevelRules.h"

namespace varnoli {

std::string describeWindow(const std::string& title, const std::string& className, int level, bool visible) {
    std::string text = title.empty() ? className : title;
    text += "@";
    if (level == normalWindowLevel) text += "normal";
    else if (level == floatingWindowLevel) text += "floating";
    else text += std::to_string(level);
    if (!visible) text += "(hidden)";
    return text;
}

bool frontAppCoversScreen(std::optional<int> frontPid, int ownPid, const std::vector<ListedWindow>& windows,
                          const std::vector<Rect>& screens) {
    if (!frontPid || *frontPid == ownPid) return false;
    for (const auto& window : windows) {
        // Windows of unknown size are passed over, so the comparison below can dereference both
        // optionals.
        if (window.ownerPid != *frontPid || window.layer != 0 || !window.width || !window.height) continue;
        // Position plays no part: a 1920 by 1080 window covers a 1920 by 1080 screen wherever it
        // lies.
        for (const auto& screen : screens)
            if (*window.width >= screen.width && *window.height >= screen.height) return true;
    }
    return false;
}

}  // namespace varnoli
