#pragma once
#include <memory>

namespace varnoli {

class AppDelegate;
class SettingsWindowHost;

// The settings window with its hooks wired to what the delegate does for each change.
std::unique_ptr<SettingsWindowHost> makeSettingsWindow(AppDelegate& delegate);

}  // namespace varnoli
