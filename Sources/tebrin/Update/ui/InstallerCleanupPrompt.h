#pragma once
#include "TebrinAPI/Update/InstallerSafety.h"

#include <functional>
#include <optional>

namespace varnoli {

// Asks, in one alert, whether to install the copy on the user's image and what becomes of the
// image afterwards; the completion gets the choice, or none when the user cancelled.
namespace InstallerCleanupPrompt {
void present(const std::function<void(std::optional<InstallerCleanupOption>)>& completion);
}

}  // namespace varnoli
