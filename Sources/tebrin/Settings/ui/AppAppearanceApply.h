#pragma once
#include "tebrin/Settings/SettingsEnums.h"

namespace varnoli {

// Applies the light or dark choice to every window of the application (system: the desktop's own
// palette). Returns whether anything changed. Main thread only.
namespace AppAppearanceApply {
bool apply(AppAppearance appearance);
}

}  // namespace varnoli
