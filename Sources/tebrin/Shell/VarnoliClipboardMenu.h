#pragma once
#include "AppInfra/Shell/MainMenuConfiguration.h"

namespace varnoli {

// The system's own main menu: its titles in the active interface language, read when asked.
namespace VarnoliClipboardMenu {
MainMenuConfiguration configuration();
}

}  // namespace varnoli
