#pragma once
#include "tebrin/Update/InstallerUpdatePanel.h"

#include <memory>

namespace varnoli {

// The update panel as a small floating Qt window in the top-right corner of the screen under the
// mouse. The window is made on the first show(), so creating the panel needs no display.
std::unique_ptr<InstallerUpdatePanel> makeQtInstallerUpdatePanel();

// What a state shows: the texts' keys and arguments, the buttons and the spinner.
struct PanelLook {
    std::string title;
    std::string body;
    std::string primary;   // empty: hidden
    std::string dismiss;
    bool busy = false;
    bool dismissEnabled = true;
};
PanelLook panelLook(const InstallerUpdatePanel::State& state, const std::string& appName,
                    const std::string& runningVersion);

}  // namespace varnoli
