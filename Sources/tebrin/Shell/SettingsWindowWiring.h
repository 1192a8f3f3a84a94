#pragma once
#include <memory>

namespace varnoli {

class AppDelegate;
class SettingsWindowFacade;

// The settings window with its hooks wired to what the delegate does for each change.
std::unique_ptr<SettingsWindowFacade> makeSettingsWindow(AppDelegate& delegate);

}  // namespace varnoli
